// Checks a hand-made run folder: reads ovira.cnt and ovira.dat with ovira's
// own readers, then lints them line by line for what those readers misread
// without a word (a blank atom line, a number one column off, ...).
#pragma once

#include <string>
#include <vector>

namespace prep {

struct CheckWarning {
    std::string file;       // ovira.cnt or ovira.dat, with the folder
    int line = 0;
    std::string message;    // names the field and what to do
    bool changesResult = false;
};

// Throws companion::Failure when a file is missing or ovira's reader stops
// with a fatal error (the message is ovira's).
std::vector<CheckWarning> checkRunFolder(const std::string& dir);

// The same on the two files' texts (names used in the warnings).
std::vector<CheckWarning> checkRunTexts(const std::string& controlText, const std::string& structureText,
                                        const std::string& controlName, const std::string& structureName);

}  // namespace prep
