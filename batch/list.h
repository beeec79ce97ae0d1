// --list FILE: more structure paths, one a line. Blanks (spaces, tabs) at
// either end of a line and a trailing CR are not part of the path; empty
// lines and lines whose first non-blank character is '#' are skipped.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace batch {

// A list is read whole into memory: 256 MiB holds four million paths of 64
// characters, more than any batch; a file past it is refused, not cut.
constexpr size_t MaxListBytes = size_t{256} << 20;

// The paths of a list's text; `file` names it in messages. Throws
// companion::Failure (with the line) for a NUL byte, and for a list that
// holds no path at all.
std::vector<std::string> parseList(const std::string& text, const std::string& file);

// Reads a regular file only (a FIFO or a device is refused by name, never
// waited on) of at most MaxListBytes, then parseList.
std::vector<std::string> readList(const std::string& file);

}  // namespace batch
