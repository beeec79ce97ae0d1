// Van der Waals radii by element from named published tables, a user's
// table file and single overrides. The default table gives every element
// that any of its published sources covers a radius (radiusOf).
#pragma once

#include <map>
#include <optional>
#include <string>

namespace prep {

struct RadiusTable {
    std::string name;    // bondi, alvarez, or file:<path>
    std::string source;  // the reference
    std::map<std::string, double> byElement;  // element symbol as usual (Si) -> radius
    // Radii for the elements byElement lacks, from a second named table
    // (the default table's metals); empty for the others.
    std::map<std::string, double> fallback;
    std::string fallbackSource;
};

// "bondi" (the default) or "alvarez"; throws companion::Failure otherwise.
RadiusTable namedRadiusTable(const std::string& name);

// A table file: one "Element radius" a line, "#" starts a comment.
RadiusTable radiusTableFromText(const std::string& text, const std::string& name);

// An override first, then the table, then its fallback; none when all three lack the element.
std::optional<double> radiusOf(const RadiusTable& table, const std::map<std::string, double>& overrides,
                               const std::string& element);
// The radius radiusOf gives comes from the table's fallback.
bool fromFallback(const RadiusTable& table, const std::map<std::string, double>& overrides, const std::string& element);

}  // namespace prep
