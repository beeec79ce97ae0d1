// Van der Waals radii by element from named published tables, a user's
// table file and single overrides.
#pragma once

#include <map>
#include <optional>
#include <string>

namespace prep {

struct RadiusTable {
    std::string name;    // bondi, alvarez, or file:<path>
    std::string source;  // the reference
    std::map<std::string, double> byElement;  // element symbol as usual (Si) -> radius
};

// "bondi" (the default) or "alvarez"; throws companion::Failure otherwise.
RadiusTable namedRadiusTable(const std::string& name);

// A table file: one "Element radius" a line, "#" starts a comment.
RadiusTable radiusTableFromText(const std::string& text, const std::string& name);

std::optional<double> radiusOf(const RadiusTable& table, const std::map<std::string, double>& overrides,
                               const std::string& element);

}  // namespace prep
