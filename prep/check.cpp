// The check of a hand-made run. Every line is read twice: as ovira's
// readers scan it (fixed-width formatted scans, lines of at most 79
// characters) and as a person reads it (numbers separated by blanks). Where
// the two disagree, ovira would compute something else than was meant: the
// warning says so and the check fails. The Model is filled by ovira's own
// readers for the cross-file checks (guest numbers, radius types, range).
#include "prep/check.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <optional>

#include "companion/files.h"
#include "companion/tool.h"
#include "driver/driver.h"
#include "input/readers.h"
#include "model/model.h"

namespace prep {

using companion::Failure;

namespace {

// ---- Lines as ovira reads them ---------------------------------------------

struct Record {
    std::string text;  // as one read gives it, line end included
    int line;          // line of the file it starts on
    bool split;        // the rest of a line longer than 78 characters
};

std::vector<Record> readsOf(const std::string& content) {
    std::vector<Record> records;
    int line = 1;
    bool continued = false;
    for (size_t at = 0; at < content.size();) {
        size_t end = content.find('\n', at);
        size_t lineEnd = end == std::string::npos ? content.size() : end + 1;
        size_t take = std::min(lineEnd - at, static_cast<size_t>(INPUT_LINE_CHARS));
        records.push_back({content.substr(at, take), line, continued});
        at += take;
        continued = at < lineEnd;
        if (!continued) ++line;
    }
    return records;
}

struct Token {
    std::string text;
    int start, end;  // 0-based columns, end exclusive
};

std::vector<Token> tokensOf(const std::string& text) {
    std::vector<Token> tokens;
    for (size_t i = 0; i < text.size();) {
        if (std::isspace(static_cast<unsigned char>(text[i]))) {
            ++i;
            continue;
        }
        size_t j = i;
        while (j < text.size() && !std::isspace(static_cast<unsigned char>(text[j]))) ++j;
        tokens.push_back({text.substr(i, j - i), static_cast<int>(i), static_cast<int>(j)});
        i = j;
    }
    return tokens;
}

std::optional<double> numberOf(const std::string& token) {
    char* end = nullptr;
    double v = std::strtod(token.c_str(), &end);
    if (token.empty() || *end != '\0') return std::nullopt;
    return v;
}

// The same number: NaN as written reads as NaN.
bool same(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }

std::string columns(int start, int width) {
    return "columns " + std::to_string(start + 1) + "-" + std::to_string(start + width);
}

class Lint {
public:
    std::vector<CheckWarning> warnings;
    void add(const std::string& file, int line, const std::string& message, bool changes) {
        warnings.push_back({file, line, message, changes});
    }
};

// Why a token is not what ovira reads in its place.
std::string diagnose(const Token& t, int fieldStart, int width) {
    if (t.text.find(',') != std::string::npos)
        return "'" + t.text + "' has a decimal comma: ovira stops at the comma; write a decimal point";
    if (static_cast<int>(t.text.size()) > width)
        return "'" + t.text + "' is longer than " + std::to_string(width) +
               " characters: ovira reads its first " + std::to_string(width) + " as one number and the rest as the next";
    if (fieldStart >= 0 && (t.start < fieldStart || t.start >= fieldStart + width))
        return "'" + t.text + "' does not start in " + columns(fieldStart, width) +
               ", where ovira looks for it: align it in its field";
    if (fieldStart >= 0 && t.end > fieldStart + width)
        return "'" + t.text + "' runs across the end of " + columns(fieldStart, width) + ": align it in its field";
    return "'" + t.text + "' is not read as written: write it as a plain number in its field";
}

// One scan like ovira's: "%<width>lf" (or d) conversions in sequence from
// `from`; stops at the first that converts nothing. Widths 4 and 7 for
// integers, 7 and 10 for reals: those of ovira's readers.
std::vector<std::optional<double>> freeScan(const std::string& text, size_t from, int width, int count, bool integer) {
    std::vector<std::optional<double>> values(static_cast<size_t>(count));
    const char* p = text.c_str() + std::min(from, text.size());
    for (int k = 0; k < count; ++k) {
        int used = 0;
        double v = 0;
        int iv = 0;
        int got = 0;
        if (integer)
            got = width == 4 ? std::sscanf(p, "%4d%n", &iv, &used) : std::sscanf(p, "%7d%n", &iv, &used);
        else
            got = width == 10 ? std::sscanf(p, "%10lf%n", &v, &used) : std::sscanf(p, "%7lf%n", &v, &used);
        if (got != 1) break;
        values[static_cast<size_t>(k)] = integer ? iv : v;
        p += used;
    }
    return values;
}

// A free-format line: ovira's single scan against the blank-separated values.
void lintFree(Lint& lint, const std::string& file, const Record& r, const char* what, int count, const bool* integer,
              int required) {
    std::vector<Token> tokens = tokensOf(r.text);
    const char* p = r.text.c_str();
    for (int k = 0; k < count; ++k) {
        int used = 0;
        double v = 0;
        int iv = 0;
        int got = integer[k] ? std::sscanf(p, "%7d%n", &iv, &used) : std::sscanf(p, "%7lf%n", &v, &used);
        if (got == 1) p += used;
        std::optional<double> meant = static_cast<size_t>(k) < tokens.size() ? numberOf(tokens[static_cast<size_t>(k)].text) : std::nullopt;
        bool present = static_cast<size_t>(k) < tokens.size();
        double read = integer[k] ? iv : v;
        if (!present) {
            if (k < required)
                lint.add(file, r.line, std::string(what) + ": value " + std::to_string(k + 1) + " of " + std::to_string(count) +
                             " is missing; ovira leaves it 0",
                         true);
            return;
        }
        if (got != 1 || !meant || !same(read, *meant)) {
            lint.add(file, r.line, std::string(what) + ", value " + std::to_string(k + 1) + ": " +
                                       diagnose(tokens[static_cast<size_t>(k)], -1, 7),
                     true);
            return;
        }
    }
}

// A column line: `fields` fields of `width` columns (bond pairs: two
// numbers in each 14-column field); entries below `inUse` must read as
// written.
void lintColumns(Lint& lint, const std::string& file, const Record& r, const char* what, bool pairs, int inUse,
                 bool integer) {
    std::vector<Token> tokens = tokensOf(r.text);
    int perField = pairs ? 2 : 1, fieldWidth = pairs ? 14 : 7;
    std::string text = r.text;
    for (int e = 0; e < inUse; ++e) {
        int field = e / perField;
        int start = field * fieldWidth;
        std::optional<double> read;
        if (start < static_cast<int>(std::strlen(text.c_str()))) {
            auto values = freeScan(text, static_cast<size_t>(start), 7, perField, integer);
            read = values[static_cast<size_t>(e % perField)];
        }
        if (static_cast<size_t>(e) >= tokens.size()) {
            lint.add(file, r.line, std::string(what) + ": entry " + std::to_string(e + 1) +
                                       " is missing; ovira repeats the entry before it (check the count)",
                     true);
            return;
        }
        const Token& t = tokens[static_cast<size_t>(e)];
        std::optional<double> meant = numberOf(t.text);
        int tokenField = pairs ? start + (e % 2) * 7 : start;
        bool misplaced = !pairs && (t.start < start || t.end > start + 7);
        if (!read || !meant || !same(*read, *meant)) {
            lint.add(file, r.line, std::string(what) + ", entry " + std::to_string(e + 1) + " (" + columns(tokenField, 7) +
                                       "): " + diagnose(t, pairs ? -1 : start, 7),
                     true);
            return;
        }
        if (misplaced)  // read right here, but the next field starts inside it
            lint.add(file, r.line, std::string(what) + ", entry " + std::to_string(e + 1) + " (" + columns(tokenField, 7) +
                                       "): " + diagnose(t, start, 7),
                     false);
    }
    if (tokens.size() > static_cast<size_t>(inUse))
        lint.add(file, r.line, std::string(what) + ": " + std::to_string(tokens.size()) +
                                   " numbers on the line, the count on line 2 gives it " + std::to_string(inUse) +
                                   "; correct the count or the list",
                 true);
}

void lintCommonBytes(Lint& lint, const std::string& file, const Record& r) {
    if (r.split)
        lint.add(file, r.line, "line longer than 78 characters: ovira reads the rest from column 80 as a line of its own",
                 true);
    size_t tab = r.text.find('\t');
    if (tab != std::string::npos)
        lint.add(file, r.line, "tab in column " + std::to_string(tab + 1) +
                                   ": ovira counts a tab as one column, not as the blanks it shows; use blanks",
                 false);
}

std::string stripLineEnd(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    return s;
}

bool blank(const std::string& s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return std::isspace(static_cast<unsigned char>(c)); });
}

std::string upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// ---- ovira's readers -------------------------------------------------------

// What ovira's readers stopped on, and whether its control-file reader (not
// the structure reader) was running then.
struct OviraStop {
    std::string message;  // empty when both files were read
    bool inControl = false;
};

// Runs both readers on the files in `dir`.
OviraStop readWithOvira(Model& m, const std::string& dir) {
    std::string control = dir + "/ovira.cnt", structure = dir + "/ovira.dat";
    if (!readControlFile(m, control.c_str())) return {"Can't Open Control File!", true};
    if (runFailed(m)) return {fatalMessage(m.fatal), true};
    if (!readStructureFile(m, structure.c_str())) return {"Can't Open Data File!", false};
    if (runFailed(m)) return {fatalMessage(m.fatal), false};
    return {};
}

// At most 20 warnings of each file: a file that is wrong throughout says so
// in a screen, not in thousands of lines.
std::vector<CheckWarning> capped(const std::vector<CheckWarning>& all) {
    std::vector<CheckWarning> kept;
    std::map<std::string, int> shown, hidden;
    std::map<std::string, bool> hiddenChanges;
    for (const CheckWarning& w : all) {
        if (shown[w.file] < 20) {
            ++shown[w.file];
            kept.push_back(w);
        } else {
            ++hidden[w.file];
            hiddenChanges[w.file] = hiddenChanges[w.file] || w.changesResult;
        }
    }
    for (const auto& [file, n] : hidden)
        kept.push_back({file, 0, std::to_string(n) + " more warnings about this file are not shown", hiddenChanges[file]});
    return kept;
}

}  // namespace

std::vector<CheckWarning> checkRunTexts(const std::string& controlText, const std::string& structureText,
                                        const std::string& cnt, const std::string& dat) {
    Lint lint;
    const std::string bom = "\xEF\xBB\xBF";

    // ---- ovira.cnt ----
    auto crOnly = [](const std::string& text) {
        return text.find('\n') == std::string::npos && text.find('\r') != std::string::npos;
    };
    for (const auto& [text, name] : {std::pair<const std::string&, const std::string&>{controlText, cnt}, {structureText, dat}})
        if (crOnly(text))
            lint.add(name, 1, "the lines end in carriage returns only: ovira reads the whole file as one line; save it with "
                              "line feeds",
                     true);
    std::vector<Record> all = readsOf(controlText);
    if (controlText.rfind(bom, 0) == 0)
        lint.add(cnt, 1, "byte-order mark at the start: ovira reads it as text of the first line; save the file without it",
                 controlText.size() > 3 && controlText[3] == '#');
    std::vector<Record> lines;
    for (const Record& r : all)
        if (r.text[0] != '#') lines.push_back(r);
    for (const Record& r : lines) lintCommonBytes(lint, cnt, r);
    size_t next = 0;
    auto take = [&](const char* what) -> const Record* {
        if (next < lines.size()) return &lines[next++];
        lint.add(cnt, all.empty() ? 1 : all.back().line,
                 std::string("the file ends before the ") + what + "; ovira reads the last line again in its place", true);
        return nullptr;
    };
    int counts[9] = {0, 0, 0, 0, 0, 0, 0, 0, 0};
    take("title");
    if (const Record* r = take("line of switches and counts")) {
        static const bool ints[9] = {true, true, true, true, true, true, true, true, true};
        lintFree(lint, cnt, *r, "switches and counts", 9, ints, 9);
        auto v = freeScan(r->text, 0, 7, 9, true);
        for (int k = 0; k < 9; ++k) counts[k] = v[static_cast<size_t>(k)] ? static_cast<int>(*v[static_cast<size_t>(k)]) : 0;
    }
    if (const Record* r = take("drawing line")) {
        static const bool kinds[6] = {false, false, true, true, true, true};
        lintFree(lint, cnt, *r, "drawing settings", 6, kinds, 0);
    }
    struct Group { const char* what; int count; int perLine; bool pairs; };
    const Group groups[3] = {{"used atoms", counts[6], 10, false},
                             {"bonds", counts[7], 5, true},
                             {"guest atoms", counts[8], 10, false}};
    for (const Group& g : groups)
        for (int done = 0; done < g.count;) {
            const Record* r = take(g.what);
            if (!r) break;
            int here = std::min(g.perLine, g.count - done);
            lintColumns(lint, cnt, *r, g.what, g.pairs, g.pairs ? 2 * here : here, true);
            done += here;
        }
    const Record* radiusLine = take("radius line");
    if (radiusLine) {
        int given = static_cast<int>(std::min<size_t>(10, tokensOf(radiusLine->text).size()));
        lintColumns(lint, cnt, *radiusLine, "radius line", false, given, false);
    }
    const Record* rangeRecord = take("range line (XMIN XMAX YMIN YMAX ZMIN ZMAX DIV)");
    if (rangeRecord) {
        static const bool reals[7] = {false, false, false, false, false, false, false};
        lintFree(lint, cnt, *rangeRecord, "range line", 7, reals, 7);
    }
    for (; next < lines.size(); ++next)
        if (!blank(stripLineEnd(lines[next].text))) {
            lint.add(cnt, lines[next].line,
                     "ovira never reads this line: it stops after the range line; do the counts on line 2 match the lists?",
                     true);
            break;
        }

    // ---- ovira.dat ----
    std::vector<Record> atomsLines;  // the line of each atom number
    std::vector<Record> datRecords = readsOf(structureText);
    if (structureText.rfind(bom, 0) == 0)
        lint.add(dat, 1, "byte-order mark at the start: ovira reads it as part of the first name; save the file without it",
                 true);
    for (size_t i = 0; i < datRecords.size(); ++i) {
        Record r = datRecords[i];
        if (i == 0 && r.text.rfind(bom, 0) == 0) r.text = r.text.substr(3);
        lintCommonBytes(lint, dat, r);
        std::string text = stripLineEnd(r.text);
        const std::string& raw = datRecords[i].text;
        bool keyword = raw.compare(0, 6, "ORIGIN") == 0 || raw.compare(0, 3, "VMT") == 0 ||
                       raw.compare(0, 4, "RVMT") == 0 || raw.compare(0, 6, "SPHERE") == 0;
        std::vector<Token> tokens = tokensOf(text);
        std::string first = tokens.empty() ? "" : upper(tokens[0].text);
        bool looksKeyword = first == "ORIGIN" || first == "SPHERE" ||
                            ((first.rfind("VMT", 0) == 0 || first.rfind("RVMT", 0) == 0) && first.size() <= 5);
        if (!keyword) atomsLines.push_back(r);
        int number = static_cast<int>(atomsLines.size());
        if (looksKeyword && !keyword) {
            lint.add(dat, r.line, "'" + tokens[0].text + "' is read as atom " + std::to_string(number) +
                                      ": ovira knows ORIGIN, SPHERE, VMTn and RVMTn only in capitals from column 1",
                     true);
            continue;
        }
        if (keyword) {
            int reals = raw.compare(0, 6, "SPHERE") == 0 ? 4 : 3;
            auto read = freeScan(raw, 10, 10, reals, false);
            std::vector<Token> values;
            for (const Token& t : tokens)
                if (t.start >= 10) values.push_back(t);
            for (int k = 0; k < reals; ++k) {
                std::optional<double> meant = static_cast<size_t>(k) < values.size() ? numberOf(values[static_cast<size_t>(k)].text) : std::nullopt;
                if (!read[static_cast<size_t>(k)] || !meant || !same(*read[static_cast<size_t>(k)], *meant)) {
                    lint.add(dat, r.line, tokens[0].text + " value " + std::to_string(k + 1) + ": " +
                                              (static_cast<size_t>(k) < values.size() ? diagnose(values[static_cast<size_t>(k)], -1, 10)
                                                                                      : std::string("missing; ovira keeps an old value")),
                             true);
                    break;
                }
            }
            continue;
        }
        if (blank(text)) {
            lint.add(dat, r.line, "blank line: ovira reads it as atom " + std::to_string(number) +
                                      " with the values of the line before, and numbers every later atom one higher; delete it",
                     true);
            continue;
        }
        if (text[0] == '#') {
            lint.add(dat, r.line, "ovira.dat has no comment lines: this line is atom " + std::to_string(number), true);
            continue;
        }
        // name (columns 1-6), type (%4d from column 7), x y z (%10lf from 11)
        bool named = !tokens.empty() && tokens[0].start < 6;
        if (!named)
            lint.add(dat, r.line, "atom " + std::to_string(number) + " has no name in columns 1-6", false);
        if (named && tokens[0].end > 6) {
            lint.add(dat, r.line, "name '" + tokens[0].text + "' runs past column 6: ovira reads the type from column 7 inside it",
                     true);
            continue;
        }
        std::vector<Token> values(tokens.begin() + (named ? 1 : 0), tokens.end());
        if (values.size() < 4) {
            lint.add(dat, r.line, "atom " + std::to_string(number) + " needs a type and x, y, z; ovira keeps the missing ones from the line before",
                     true);
            continue;
        }
        auto type = freeScan(text, 6, 4, 1, true);
        auto xyz = freeScan(text, 10, 10, 3, false);
        std::optional<double> meantType = numberOf(values[0].text);
        if (!type[0] || !meantType || !same(*type[0], *meantType) || values[0].end > 10) {
            lint.add(dat, r.line, "type of atom " + std::to_string(number) + " (" + columns(6, 4) + "): " + diagnose(values[0], 6, 4),
                     true);
            continue;
        }
        const char* axis[3] = {"x", "y", "z"};
        for (int k = 0; k < 3; ++k) {
            std::optional<double> meant = numberOf(values[static_cast<size_t>(k) + 1].text);
            if (!xyz[static_cast<size_t>(k)] || !meant || !same(*xyz[static_cast<size_t>(k)], *meant)) {
                lint.add(dat, r.line, std::string(axis[k]) + " of atom " + std::to_string(number) + ": " +
                                          diagnose(values[static_cast<size_t>(k) + 1], k == 0 ? 10 : -1, 10),
                         true);
                break;
            }
        }
    }

    // ---- both, through ovira's readers ----
    auto model = std::make_unique<Model>();
    OviraStop fatal;
    {
        companion::ScratchFolder dir("/tmp", "ovira-prep-check-", "cannot create a temporary folder for the check");
        companion::writePlain(dir.file("ovira.cnt"), controlText);
        companion::writePlain(dir.file("ovira.dat"), structureText);
        fatal = readWithOvira(*model, dir.path());
    }
    Model& m = *model;
    int cntLine2 = lines.size() > 1 ? lines[1].line : 1;
    // Without a range line ovira reads the radius line again in its place.
    int rangeLine = rangeRecord ? rangeRecord->line : radiusLine ? radiusLine->line : cntLine2;
    if (!fatal.message.empty()) {
        // The control file's reader stops only on the counts of line 2.
        lint.add(fatal.inControl ? cnt : dat, fatal.inControl ? cntLine2 : 0,
                 "ovira stops reading with \"" + fatal.message + "\"", true);
        return capped(lint.warnings);
    }
    auto atomLine = [&](int index) { return index >= 0 && static_cast<size_t>(index) < atomsLines.size() ? atomsLines[static_cast<size_t>(index)].line : 0; };
    if (m.fixedRange == 0 && m.guestCount <= 0)
        lint.add(cnt, cntLine2, "automatic range (fixed 0) without guest atoms: ovira starts from the first atom; list the guests or give a fixed range",
                 true);
    for (int g = 0; g < m.guestCount && g < MAX_GUESTS; ++g) {
        int a = m.guestList[g];
        if (a < 0 || a >= m.atomCount) {
            lint.add(cnt, cntLine2, "guest " + std::to_string(a + 1) + " is not an atom of ovira.dat (it has " +
                                        std::to_string(m.atomCount) + "); atoms are numbered by their lines, keyword lines not counted",
                     true);
            continue;
        }
        if (m.fixedRange == 0)
            for (int k = 0; k < 3; ++k)
                if (std::fabs(m.atomXyz[a][k]) + GUEST_MARGIN > RANGE_LIMIT) {
                    lint.add(dat, atomLine(a), "guest atom " + std::to_string(a + 1) + " lies " +
                                                   std::to_string(std::fabs(m.atomXyz[a][k])) +
                                                   " from the origin along " + "xyz"[k] +
                                                   ": ovira's automatic range must start within 15; add an ORIGIN line at the guests",
                             true);
                    break;
                }
    }
    for (int u = 0; u < m.usedCount && u < MAX_USED; ++u)
        if (m.usedList[u] < 0 || m.usedList[u] >= m.atomCount)
            lint.add(cnt, cntLine2, "used atom " + std::to_string(m.usedList[u] + 1) + " is not an atom of ovira.dat", true);
    for (int b = 0; b < m.bondCount && b < MAX_BONDS; ++b)
        if (m.bondFirst[b] < 0 || m.bondFirst[b] >= m.atomCount || m.bondSecond[b] < 0 || m.bondSecond[b] >= m.atomCount) {
            lint.add(cnt, cntLine2, "bond " + std::to_string(b + 1) + " names an atom that ovira.dat does not have", true);
            break;
        }
    std::vector<char> reported(RADIUS_TYPES + 1, 0);
    for (int a = 0; a < m.atomCount; ++a) {
        int t = m.atomType[a];
        bool guest = m.guestFlag[a] != 0;
        if (t < 0 || t >= RADIUS_TYPES) {
            lint.add(dat, atomLine(a), "atom " + std::to_string(a + 1) + " has type " + std::to_string(t) +
                                           ": ovira has radius types 1 to 10",
                     true);
        } else if (!reported[static_cast<size_t>(t)] && !guest && m.radiusByType[t] == 0.0) {
            reported[static_cast<size_t>(t)] = 1;
            lint.add(cnt, radiusLine ? radiusLine->line : 0,
                     "radius type " + std::to_string(t) + " is used by atom " + std::to_string(a + 1) + " (ovira.dat line " +
                         std::to_string(atomLine(a)) + ") but " +
                         (t == 0 ? std::string("type 0 has radius 0") : "the radius line gives it none (" + columns(7 * (t - 1), 7) + ")"),
                     true);
        }
    }
    if (m.gridStep == 0.0)
        lint.add(cnt, rangeLine, "step DIV is 0: ovira's sweep never ends; give a step such as 0.1", true);
    else if (!std::isfinite(m.gridStep))
        lint.add(cnt, rangeLine, "step DIV is not a finite number; give a step such as 0.1", true);
    else if (m.gridStep < 0)
        lint.add(cnt, rangeLine, "negative step DIV: ovira uses 0.2 instead", false);
    if (std::isfinite(m.gridStep) && (m.gridStep >= 0.2 || m.gridStep < 0) && m.guestCount > 0)
        lint.add(cnt, rangeLine, "a step of 0.2 or coarser measures a closed cage poorly (and may miss its narrow parts); use 0.1 or finer",
                 false);
    return capped(lint.warnings);
}

std::vector<CheckWarning> checkRunFolder(const std::string& dir) {
    std::string cnt = dir + "/ovira.cnt", dat = dir + "/ovira.dat";
    std::string control = companion::readText(cnt);
    std::string structure = companion::readText(dat);
    return checkRunTexts(control, structure, cnt, dat);
}

}  // namespace prep
