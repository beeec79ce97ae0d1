// The check of a hand-made run. Every line is read twice: as ovira's
// readers scan it (fixed-width formatted scans, lines of at most 79
// characters) and as a person reads it (numbers separated by blanks). Where
// the two disagree, ovira would compute something else than was meant: the
// warning says so and the check fails. ovira's own readers, on the texts
// (ovira::readInputs), give what the cross-file checks compare (guest
// numbers, radius types, range).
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
#include "model/limits.h"  // the readers' line length, the automatic range's start and limit
#include "ovira/run.h"     // readInputs: ovira's own readers on the texts

namespace prep {

using companion::Failure;

namespace {

// ---- Lines as ovira reads them ---------------------------------------------

struct Record {
    std::string text;  // as one read gives it, line end included
    int line;          // line of the file it starts on
    bool split;        // the rest of a line longer than 78 characters
};

// Cuts the text as a line-buffered read would: each record ends at a line feed or after
// INPUT_LINE_CHARS characters, whichever comes first. No record is empty, so callers may look at
// text[0]; an empty file gives no records at all.
std::vector<Record> readsOf(const std::string& content) {
    std::vector<Record> records;
    int line = 1;
    bool continued = false;
    for (size_t at = 0; at < content.size();) {
        size_t end = content.find('\n', at);
        size_t lineEnd = end == std::string::npos ? content.size() : end + 1;
        // The line feed counts towards the limit. A line with exactly INPUT_LINE_CHARS characters
        // before its line feed therefore leaves that line feed as a second record of its own,
        // marked split.
        size_t take = std::min(lineEnd - at, static_cast<size_t>(INPUT_LINE_CHARS));
        records.push_back({content.substr(at, take), line, continued});
        at += take;
        continued = at < lineEnd;
        // The line number advances only once the whole line is used up, so all pieces of a long
        // line carry the number a person sees in an editor.
        if (!continued) ++line;
    }
    return records;
}

struct Token {
    std::string text;
    int start, end;  // 0-based columns, end exclusive
};

// Splits at blanks and keeps the columns, so that a value can be compared with the field it should
// stand in: " 12 3" gives "12" at 1 to 3 and "3" at 4 to 5. A line end counts as a blank and
// belongs to no token.
std::vector<Token> tokensOf(const std::string& text) {
    std::vector<Token> tokens;
    for (size_t i = 0; i < text.size();) {
        // The cast matters: isspace is undefined for negative values, which plain char can give
        // for bytes above 127.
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

// The number a person means by a token: strtod must use it up to its last character, so "1.5" and
// "1e3" pass while "1,5" and "2x" give nothing.
std::optional<double> numberOf(const std::string& token) {
    char* end = nullptr;
    double v = std::strtod(token.c_str(), &end);
    // The test for an empty token is needed because strtod converts nothing there, yet leaves end
    // at the terminating zero, which would pass as the number 0.
    if (token.empty() || *end != '\0') return std::nullopt;
    return v;
}

// The same number: NaN as written reads as NaN.
bool same(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }

// Turns a 0-based start into the 1-based, inclusive columns of an editor: start 6 and width 4 give
// "columns 7-10".
std::string columns(int start, int width) {
    return "columns " + std::to_string(start + 1) + "-" + std::to_string(start + width);
}

class Lint {
public:
    std::vector<CheckWarning> warnings;
    void add(const std::string& file, int line, const std::string& message, bool changes) {
        // The message is stored as given; the cap on the number of warnings is applied at the end
        // by capped, so the lints may add freely.
        warnings.push_back({file, line, message, changes});
    }
};

// Why a token is not what ovira reads in its place.
std::string diagnose(const Token& t, int fieldStart, int width) {
    // The causes are tried from the most telling to the most general, and the first that fits is
    // named. A decimal comma comes first because it spoils the value wherever the token stands.
    if (t.text.find(',') != std::string::npos)
        return "'" + t.text + "' has a decimal comma: ovira stops at the comma; write a decimal point";
    if (static_cast<int>(t.text.size()) > width)
        return "'" + t.text + "' is longer than " + std::to_string(width) +
               " characters: ovira reads its first " + std::to_string(width) + " as one number and the rest as the next";
    // A negative fieldStart means that the value has no fixed column, since the scan goes on from
    // where the previous number ended. Both column tests are then skipped.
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
    // A place that stays empty means that the scan stopped before it. This is kept apart from a 0
    // that was read, because ovira then keeps whatever its variable held.
    std::vector<std::optional<double>> values(static_cast<size_t>(count));
    // A start beyond the end of the text is moved to the terminating zero, where the first
    // conversion fails and all values stay empty.
    const char* p = text.c_str() + std::min(from, text.size());
    for (int k = 0; k < count; ++k) {
        // Blanks before a number do not count towards the width, while digits beyond it are left
        // for the next conversion: "1234567890" at width 7 gives 1234567 and then 890.
        int used = 0;
        double v = 0;
        int iv = 0;
        int got = 0;
        if (integer)
            got = width == 4 ? std::sscanf(p, "%4d%n", &iv, &used) : std::sscanf(p, "%7d%n", &iv, &used);
        else
            got = width == 10 ? std::sscanf(p, "%10lf%n", &v, &used) : std::sscanf(p, "%7lf%n", &v, &used);
        // sscanf returns 0 for text that is no number and EOF at the end of the text; both end the
        // scan.
        if (got != 1) break;
        values[static_cast<size_t>(k)] = integer ? iv : v;
        // The count from %n includes the skipped blanks, so p stands right behind the number and
        // not at the edge of a column.
        p += used;
    }
    return values;
}

// A free-format line: ovira's single scan against the blank-separated values.
void lintFree(Lint& lint, const std::string& file, const Record& r, const char* what, int count, const bool* integer,
              int required) {
    // Scan and tokens advance side by side, value by value. This is safe only while they agree, so
    // the loop returns at the first difference.
    std::vector<Token> tokens = tokensOf(r.text);
    const char* p = r.text.c_str();
    for (int k = 0; k < count; ++k) {
        int used = 0;
        double v = 0;
        int iv = 0;
        // Each value has its own kind here, which is why freeScan, with one kind for the whole
        // scan, is not used. An integer scan of "3.5" reads 3, which differs from the 3.5 meant
        // and is reported.
        int got = integer[k] ? std::sscanf(p, "%7d%n", &iv, &used) : std::sscanf(p, "%7lf%n", &v, &used);
        if (got == 1) p += used;
        std::optional<double> meant = static_cast<size_t>(k) < tokens.size() ? numberOf(tokens[static_cast<size_t>(k)].text) : std::nullopt;
        bool present = static_cast<size_t>(k) < tokens.size();
        double read = integer[k] ? iv : v;
        // The line has run out. A value below `required` is reported as missing; from there on the
        // values are optional and the check ends without a word.
        if (!present) {
            if (k < required)
                lint.add(file, r.line, std::string(what) + ": value " + std::to_string(k + 1) + " of " + std::to_string(count) +
                             " is missing; ovira leaves it 0",
                         true);
            return;
        }
        // For "12345678 5" the scan reads 1234567 where 12345678 is meant. Value 1 is reported,
        // and value 2, which the scan would take from the leftover 8, is not reported on top of
        // it.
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
    // With pairs, entry 3 (0-based) is the second number of field 1, scanned from column index 14;
    // without pairs it is field 3, scanned from column index 21.
    int perField = pairs ? 2 : 1, fieldWidth = pairs ? 14 : 7;
    std::string text = r.text;
    for (int e = 0; e < inUse; ++e) {
        int field = e / perField;
        int start = field * fieldWidth;
        std::optional<double> read;
        // A field is scanned only when the line reaches its first column. Otherwise `read` stays
        // empty and the entry is reported as missing or misread below.
        if (start < static_cast<int>(std::strlen(text.c_str()))) {
            // A pair is scanned as two numbers in sequence from the start of its field, so the
            // second need not begin at the field's eighth column.
            auto values = freeScan(text, static_cast<size_t>(start), 7, perField, integer);
            read = values[static_cast<size_t>(e % perField)];
        }
        // Tokens are matched to entries by their order, not by their column: the count of tokens
        // says what was meant, the field says what is read.
        if (static_cast<size_t>(e) >= tokens.size()) {
            lint.add(file, r.line, std::string(what) + ": entry " + std::to_string(e + 1) +
                                       " is missing; ovira repeats the entry before it (check the count)",
                     true);
            return;
        }
        const Token& t = tokens[static_cast<size_t>(e)];
        std::optional<double> meant = numberOf(t.text);
        int tokenField = pairs ? start + (e % 2) * 7 : start;
        // Such a number can still be read whole: "1234" in columns 6-9 is, because leading blanks
        // do not use up the width of 7. The next field starts at column 8, however, and would
        // begin with 34. In pairs the second number follows the first, so this test does not
        // apply.
        bool misplaced = !pairs && (t.start < start || t.end > start + 7);
        if (!read || !meant || !same(*read, *meant)) {
            lint.add(file, r.line, std::string(what) + ", entry " + std::to_string(e + 1) + " (" + columns(tokenField, 7) +
                                       "): " + diagnose(t, pairs ? -1 : start, 7),
                     true);
            // One shifted number usually shifts all that follow, so only the first entry misread
            // on a line is reported.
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
    // The flag stands on the rest of a long line, not on its beginning, so each further piece
    // gives one warning.
    if (r.split)
        lint.add(file, r.line, "line longer than 78 characters: ovira reads the rest from column 80 as a line of its own",
                 true);
    // Only the first tab of a record is named. It does not by itself count as changing the result:
    // if it moves a number out of its field, the comparison of values reports that.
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
    // An empty string counts as blank too, which lintAtom relies on before it looks at text[0].
    return std::all_of(s.begin(), s.end(), [](char c) { return std::isspace(static_cast<unsigned char>(c)); });
}

std::string upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// At most 20 warnings of each file: a file that is wrong throughout says so
// in a screen, not in thousands of lines.
std::vector<CheckWarning> capped(const std::vector<CheckWarning>& all) {
    std::vector<CheckWarning> kept;
    std::map<std::string, int> shown, hidden;
    std::map<std::string, bool> hiddenChanges;
    // With 25 warnings about one file the first 20 are kept in their order, and one line at the
    // end says that 5 more are not shown.
    for (const CheckWarning& w : all) {
        if (shown[w.file] < 20) {
            ++shown[w.file];
            kept.push_back(w);
        } else {
            ++hidden[w.file];
            // The summary line counts as changing the result when any hidden warning does, so the
            // cap cannot turn a failed check into a passed one.
            hiddenChanges[w.file] = hiddenChanges[w.file] || w.changesResult;
        }
    }
    for (const auto& [file, n] : hidden)
        kept.push_back({file, 0, std::to_string(n) + " more warnings about this file are not shown", hiddenChanges[file]});
    return kept;
}

// ---- ovira.cnt --------------------------------------------------------------

bool endsInCarriageReturnsOnly(const std::string& text) {
    // A file with a line feed anywhere is not meant, nor is a single line without any line end.
    return text.find('\n') == std::string::npos && text.find('\r') != std::string::npos;
}

const std::string BYTE_ORDER_MARK = "\xEF\xBB\xBF";

// Where the control file's parts are, as ovira's reads find them: its
// records without comments, and the radius and range lines (-1: missing).
struct ControlLayout {
    std::vector<Record> all, lines;
    int radiusLine = -1, rangeLine = -1;  // indices into lines
    int line2 = 1;                        // the file line of the switches and counts
};

ControlLayout lintControl(Lint& lint, const std::string& text, const std::string& cnt) {
    ControlLayout c;
    c.all = readsOf(text);
    // The mark changes the result only before a '#': the first line then no longer starts with
    // '#', is not skipped as a comment, and pushes every later line one place down. Otherwise the
    // mark merely joins the text of the first line.
    if (text.rfind(BYTE_ORDER_MARK, 0) == 0)
        lint.add(cnt, 1, "byte-order mark at the start: ovira reads it as text of the first line; save the file without it",
                 text.size() > 3 && text[3] == '#');
    // Comments are dropped record by record, as they are read. The rest of an overlong comment
    // line does not begin with '#' as a rule, and then takes the place of a real line.
    for (const Record& r : c.all)
        if (r.text[0] != '#') c.lines.push_back(r);
    for (const Record& r : c.lines) lintCommonBytes(lint, cnt, r);
    // The cursor into c.lines that `take` moves. The calls below must stay in the order title,
    // counts, drawing line, lists, radius line, range line, since only that order tells which line
    // is which.
    size_t next = 0;
    // The next record in ovira's order, or -1 (said so) when the file ends first.
    auto take = [&](const char* what) -> int {
        if (next < c.lines.size()) return static_cast<int>(next++);
        lint.add(cnt, c.all.empty() ? 1 : c.all.back().line,
                 std::string("the file ends before the ") + what + "; ovira reads the last line again in its place", true);
        return -1;
    };
    int counts[9] = {0, 0, 0, 0, 0, 0, 0, 0, 0};
    take("title");
    if (int r = take("line of switches and counts"); r >= 0) {
        static const bool ints[9] = {true, true, true, true, true, true, true, true, true};
        lintFree(lint, cnt, c.lines[static_cast<size_t>(r)], "switches and counts", 9, ints, 9);
        // The counts are taken as ovira scans them, not as they were meant. The lists are then
        // split into lines just as ovira will look for them, even where lintFree has already
        // objected.
        auto v = freeScan(c.lines[static_cast<size_t>(r)].text, 0, 7, 9, true);
        for (int k = 0; k < 9; ++k) counts[k] = v[static_cast<size_t>(k)] ? static_cast<int>(*v[static_cast<size_t>(k)]) : 0;
    }
    if (int r = take("drawing line"); r >= 0) {
        static const bool kinds[6] = {false, false, true, true, true, true};
        // With `required` 0 a short drawing line passes; only the values that stand on it must
        // read as written.
        lintFree(lint, cnt, c.lines[static_cast<size_t>(r)], "drawing settings", 6, kinds, 0);
    }
    struct Group { const char* what; int count; int perLine; bool pairs; };
    const Group groups[3] = {{"used atoms", counts[6], 10, false},
                             {"bonds", counts[7], 5, true},
                             {"guest atoms", counts[8], 10, false}};
    for (const Group& g : groups)
        for (int done = 0; done < g.count;) {
            int r = take(g.what);
            // Leaving the loop here reports a list that the file cuts short once, not once for
            // each of its lines.
            if (r < 0) break;
            // 23 used atoms take lines of 10, 10 and 3. Seven bonds take lines of 5 and 2, which
            // lintColumns checks as 10 and 4 numbers.
            int here = std::min(g.perLine, g.count - done);
            lintColumns(lint, cnt, c.lines[static_cast<size_t>(r)], g.what, g.pairs, g.pairs ? 2 * here : here, true);
            done += here;
        }
    c.radiusLine = take("radius line");
    if (c.radiusLine >= 0) {
        const Record& r = c.lines[static_cast<size_t>(c.radiusLine)];
        // The number of entries is taken from the line itself, at most 10, so a radius line that
        // gives fewer types is not reported for missing ones.
        int given = static_cast<int>(std::min<size_t>(10, tokensOf(r.text).size()));
        lintColumns(lint, cnt, r, "radius line", false, given, false);
    }
    c.rangeLine = take("range line (XMIN XMAX YMIN YMAX ZMIN ZMAX DIV)");
    if (c.rangeLine >= 0) {
        static const bool reals[7] = {false, false, false, false, false, false, false};
        lintFree(lint, cnt, c.lines[static_cast<size_t>(c.rangeLine)], "range line", 7, reals, 7);
    }
    // Blank lines at the end are harmless and passed over. Only the first line with text is
    // reported, since one wrong count can leave a whole list behind.
    for (; next < c.lines.size(); ++next)
        if (!blank(stripLineEnd(c.lines[next].text))) {
            lint.add(cnt, c.lines[next].line,
                     "ovira never reads this line: it stops after the range line; do the counts on line 2 match the lists?",
                     true);
            break;
        }
    if (c.lines.size() > 1) c.line2 = c.lines[1].line;
    return c;
}

// ---- ovira.dat --------------------------------------------------------------

// A keyword line (ORIGIN, VMTn, RVMTn, SPHERE): its reals as ovira scans them.
void lintKeyword(Lint& lint, const std::string& dat, const Record& r, const std::vector<Token>& tokens) {
    const std::string& raw = r.text;
    // A sphere has its centre and a radius, the other keywords three numbers. They are scanned in
    // sequence from column 11, with a width of 10.
    int reals = raw.compare(0, 6, "SPHERE") == 0 ? 4 : 3;
    auto read = freeScan(raw, 10, 10, reals, false);
    std::vector<Token> values;
    // What begins before column 11 is the keyword or text that the scan does not start at, so it
    // is no candidate for a value.
    for (const Token& t : tokens)
        if (t.start >= 10) values.push_back(t);
    for (int k = 0; k < reals; ++k) {
        const size_t at = static_cast<size_t>(k);
        std::optional<double> meant = at < values.size() ? numberOf(values[at].text) : std::nullopt;
        if (!read[at] || !meant || !same(*read[at], *meant)) {
            lint.add(dat, r.line, tokens[0].text + " value " + std::to_string(k + 1) + ": " +
                                      (at < values.size() ? diagnose(values[at], -1, 10) : std::string("missing; ovira keeps an old value")),
                     true);
            return;
        }
    }
}

// An atom line: name (columns 1-6), type (%4d from column 7), x y z (%10lf from 11).
void lintAtom(Lint& lint, const std::string& dat, const Record& r, const std::string& text, const std::vector<Token>& tokens,
              int number) {
    // This test must come first: it keeps text[0] and tokens[0] below from being used on an empty
    // line.
    if (blank(text)) {
        lint.add(dat, r.line, "blank line: ovira reads it as atom " + std::to_string(number) +
                                  " with the values of the line before, and numbers every later atom one higher; delete it",
                 true);
        return;
    }
    if (text[0] == '#') {
        lint.add(dat, r.line, "ovira.dat has no comment lines: this line is atom " + std::to_string(number), true);
        return;
    }
    // A first token that starts in column 7 or later is taken for the type, so the line is still
    // checked as an atom without a name.
    bool named = !tokens.empty() && tokens[0].start < 6;
    if (!named) lint.add(dat, r.line, "atom " + std::to_string(number) + " has no name in columns 1-6", false);
    if (named && tokens[0].end > 6) {
        lint.add(dat, r.line, "name '" + tokens[0].text + "' runs past column 6: ovira reads the type from column 7 inside it",
                 true);
        // The columns after an overlong name can no longer be told apart, so the type and the
        // coordinates are not checked as well.
        return;
    }
    std::vector<Token> values(tokens.begin() + (named ? 1 : 0), tokens.end());
    if (values.size() < 4) {
        lint.add(dat, r.line, "atom " + std::to_string(number) + " needs a type and x, y, z; ovira keeps the missing ones from the line before",
                 true);
        return;
    }
    auto type = freeScan(text, 6, 4, 1, true);
    auto xyz = freeScan(text, 10, 10, 3, false);
    std::optional<double> meantType = numberOf(values[0].text);
    // The last condition catches a type that reads correctly but stands too far right. The scan
    // skips blanks and can find it beyond column 10, where the scan of x starts and would read it
    // again.
    if (!type[0] || !meantType || !same(*type[0], *meantType) || values[0].end > 10) {
        lint.add(dat, r.line, "type of atom " + std::to_string(number) + " (" + columns(6, 4) + "): " + diagnose(values[0], 6, 4),
                 true);
        return;
    }
    const char* axis[3] = {"x", "y", "z"};
    for (int k = 0; k < 3; ++k) {
        const size_t at = static_cast<size_t>(k);
        std::optional<double> meant = numberOf(values[at + 1].text);
        if (!xyz[at] || !meant || !same(*xyz[at], *meant)) {
            // Only x has a fixed start, column 11. y and z are scanned from where the number
            // before them ended, so -1 keeps the diagnosis from naming columns for them.
            lint.add(dat, r.line, std::string(axis[k]) + " of atom " + std::to_string(number) + ": " +
                                      diagnose(values[at + 1], k == 0 ? 10 : -1, 10),
                     true);
            return;
        }
    }
}

// Lints every line; returns the record of each atom, by atom number.
std::vector<Record> lintStructure(Lint& lint, const std::string& text, const std::string& dat) {
    std::vector<Record> atomLines;
    std::vector<Record> records = readsOf(text);
    if (text.rfind(BYTE_ORDER_MARK, 0) == 0)
        lint.add(dat, 1, "byte-order mark at the start: ovira reads it as part of the first name; save the file without it",
                 true);
    for (size_t i = 0; i < records.size(); ++i) {
        Record r = records[i];
        if (i == 0 && r.text.rfind(BYTE_ORDER_MARK, 0) == 0) r.text = r.text.substr(3);
        lintCommonBytes(lint, dat, r);
        std::string line = stripLineEnd(r.text);
        // The keyword test uses the record as read, with the mark still in front. An ORIGIN behind
        // a byte-order mark is therefore counted as an atom, as ovira does.
        const std::string& raw = records[i].text;
        bool keyword = raw.compare(0, 6, "ORIGIN") == 0 || raw.compare(0, 3, "VMT") == 0 ||
                       raw.compare(0, 4, "RVMT") == 0 || raw.compare(0, 6, "SPHERE") == 0;
        std::vector<Token> tokens = tokensOf(line);
        std::string first = tokens.empty() ? "" : upper(tokens[0].text);
        // Keywords in small letters or indented ones, which the exact test above does not accept.
        // The limit of 5 characters fits RVMT and one digit, and lets longer names that merely
        // begin alike pass as atoms.
        bool looksKeyword = first == "ORIGIN" || first == "SPHERE" ||
                            ((first.rfind("VMT", 0) == 0 || first.rfind("RVMT", 0) == 0) && first.size() <= 5);
        if (keyword) {
            lintKeyword(lint, dat, records[i], tokens);
            continue;
        }
        // Added before any further test, because blank lines, '#' lines, misspelt keywords and the
        // rests of long lines all take an atom number in ovira. Skipping one here would shift the
        // line numbers that crossCheck gives for all later atoms.
        atomLines.push_back(r);
        int number = static_cast<int>(atomLines.size());
        if (looksKeyword) {
            lint.add(dat, r.line, "'" + tokens[0].text + "' is read as atom " + std::to_string(number) +
                                      ": ovira knows ORIGIN, SPHERE, VMTn and RVMTn only in capitals from column 1",
                     true);
            continue;
        }
        lintAtom(lint, dat, r, line, tokens, number);
    }
    return atomLines;
}

// ---- Both files, as ovira's readers read them -------------------------------

void crossCheck(Lint& lint, const ovira::Result& read, const ControlLayout& control, const std::vector<Record>& atomLines,
                const std::string& cnt, const std::string& dat) {
    const ovira::Inputs& in = read.inputs;
    const int atomCount = static_cast<int>(read.atoms.size());
    const int line2 = control.line2;
    auto atomLine = [&](int index) {
        // Gives 0, a warning without a line, when ovira has an atom that the line check did not
        // count.
        return index >= 0 && static_cast<size_t>(index) < atomLines.size() ? atomLines[static_cast<size_t>(index)].line : 0;
    };
    auto isAtom = [&](int index) { return index >= 0 && index < atomCount; };
    if (!in.fixedRange && in.guests.empty())
        lint.add(cnt, line2, "automatic range (fixed 0) without guest atoms: ovira starts from the first atom; list the guests or give a fixed range",
                 true);
    for (int a : in.guests) {
        // The `continue` also protects the access to read.atoms below from an index that is out of
        // range.
        if (!isAtom(a)) {
            lint.add(cnt, line2, "guest " + std::to_string(a + 1) + " is not an atom of ovira.dat (it has " +
                                     std::to_string(atomCount) + "); atoms are numbered by their lines, keyword lines not counted",
                     true);
            continue;
        }
        if (in.fixedRange) continue;
        const double* xyz = read.atoms[static_cast<size_t>(a)].xyz;
        // One axis beyond the limit is enough, so the loop stops at the first. A coordinate that
        // is NaN fails the comparison and is left to the test for finite numbers further down.
        for (int k = 0; k < 3; ++k)
            if (std::fabs(xyz[k]) + GUEST_MARGIN > RANGE_LIMIT) {
                lint.add(dat, atomLine(a), "guest atom " + std::to_string(a + 1) + " lies " + std::to_string(std::fabs(xyz[k])) +
                                               " from the origin along " + "xyz"[k] +
                                               ": ovira's automatic range must start within 15; add an ORIGIN line at the guests",
                         true);
                break;
            }
    }
    for (int u : in.used)
        if (!isAtom(u)) lint.add(cnt, line2, "used atom " + std::to_string(u + 1) + " is not an atom of ovira.dat", true);
    for (size_t b = 0; b < in.bonds.size(); ++b)
        if (!isAtom(in.bonds[b].first) || !isAtom(in.bonds[b].second)) {
            lint.add(cnt, line2, "bond " + std::to_string(b + 1) + " names an atom that ovira.dat does not have", true);
            break;
        }
    const int types = static_cast<int>(in.radiusByType.size());
    const int radiusLine = control.radiusLine >= 0 ? control.lines[static_cast<size_t>(control.radiusLine)].line : 0;
    std::vector<char> reported(static_cast<size_t>(types) + 1, 0);
    for (int a = 0; a < atomCount; ++a) {
        const ovira::Atom& atom = read.atoms[static_cast<size_t>(a)];
        int t = atom.type;
        // The type must be in range before it is used as an index. Type 0 passes here and is
        // judged by its radius like the others.
        if (t < 0 || t >= types) {
            lint.add(dat, atomLine(a), "atom " + std::to_string(a + 1) + " has type " + std::to_string(t) +
                                           ": ovira has radius types 1 to 10",
                     true);
        } else if (!reported[static_cast<size_t>(t)] && !atom.guest && in.radiusByType[static_cast<size_t>(t)] == 0.0) {
            // Each type is reported once, at the first host atom that uses it, however many
            // follow. Guests are exempt and do not mark a type as reported.
            reported[static_cast<size_t>(t)] = 1;
            // The entry of type t starts at column index 7 * (t - 1), so type 3 is shown as
            // columns 15-21. Type 0 has no field on the line and gets its own wording.
            lint.add(cnt, radiusLine,
                     "radius type " + std::to_string(t) + " is used by atom " + std::to_string(a + 1) + " (ovira.dat line " +
                         std::to_string(atomLine(a)) + ") but " +
                         (t == 0 ? std::string("type 0 has radius 0") : "the radius line gives it none (" + columns(7 * (t - 1), 7) + ")"),
                     true);
        }
    }
    // Needed besides the test for 0 above, since NaN does not compare equal to 0. It covers types
    // that no atom uses as well.
    for (size_t t = 0; t < in.radiusByType.size(); ++t)
        if (!std::isfinite(in.radiusByType[t]))
            lint.add(cnt, radiusLine, "radius of type " + std::to_string(t) + " is not a finite number; give it in Å", true);
    for (int a = 0; a < atomCount; ++a) {
        const double* xyz = read.atoms[static_cast<size_t>(a)].xyz;
        if (!std::isfinite(xyz[0]) || !std::isfinite(xyz[1]) || !std::isfinite(xyz[2]))
            lint.add(dat, atomLine(a), "atom " + std::to_string(a + 1) + " has a coordinate that is not a finite number", true);
    }
    // Without a range line ovira reads the radius line again in its place.
    const int rangeLine = control.rangeLine >= 0 ? control.lines[static_cast<size_t>(control.rangeLine)].line
                          : radiusLine > 0       ? radiusLine
                                                 : line2;
    const double step = in.gridStep;
    // Zero, not finite and negative exclude one another, so a step gets at most one of these three
    // warnings.
    if (step == 0.0)
        lint.add(cnt, rangeLine, "step DIV is 0: ovira's sweep never ends; give a step such as 0.1", true);
    else if (!std::isfinite(step))
        lint.add(cnt, rangeLine, "step DIV is not a finite number; give a step such as 0.1", true);
    else if (step < 0)
        lint.add(cnt, rangeLine, "negative step DIV: ovira uses 0.2 instead", false);
    // A negative step is included because ovira replaces it by 0.2: a step of -0.1 gives both
    // warnings, and neither marks the result as changed.
    if (std::isfinite(step) && (step >= 0.2 || step < 0) && !in.guests.empty())
        lint.add(cnt, rangeLine, "a step of 0.2 or coarser measures a closed cage poorly (and may miss its narrow parts); use 0.1 or finer",
                 false);
    // What ovira's checks of both files refuse, besides what is named above.
    if (read.status != 0)
        lint.add(cnt, 0, "ovira stops after reading both files with \"" + read.error + "\"", true);
}

}  // namespace

std::vector<CheckWarning> checkRunTexts(const std::string& controlText, const std::string& structureText,
                                        const std::string& cnt, const std::string& dat) {
    Lint lint;
    for (const auto& [text, name] : {std::pair<const std::string&, const std::string&>{controlText, cnt}, {structureText, dat}})
        if (endsInCarriageReturnsOnly(text))
            lint.add(name, 1, "the lines end in carriage returns only: ovira reads the whole file as one line; save it with "
                              "line feeds",
                     true);
    // Both lints run before ovira's own readers, so their warnings about single lines are there
    // even when a reader stops with an error.
    ControlLayout control = lintControl(lint, controlText, cnt);
    std::vector<Record> atomLines = lintStructure(lint, structureText, dat);
    ovira::Result read = ovira::readInputs(ovira::Input::ofText(controlText), ovira::Input::ofText(structureText));
    // Without complete inputs there is nothing to compare between the files: the reader's error
    // becomes a warning and crossCheck is left out.
    if (!read.inputs.read) {
        // The control file's reader stops only on the counts of line 2.
        bool inControl = !read.inputs.controlRead;
        // A stop in the control file is placed at the line of the counts; one in the structure
        // file has no known line and gets 0.
        lint.add(inControl ? cnt : dat, inControl ? control.line2 : 0, "ovira stops reading with \"" + read.error + "\"", true);
        return capped(lint.warnings);
    }
    crossCheck(lint, read, control, atomLines, cnt, dat);
    return capped(lint.warnings);
}

std::vector<CheckWarning> checkRunFolder(const std::string& dir) {
    // The full paths also serve as the file names in the warnings, so they show which folder was
    // checked.
    std::string cnt = dir + "/ovira.cnt", dat = dir + "/ovira.dat";
    std::string control = companion::readText(cnt);
    std::string structure = companion::readText(dat);
    return checkRunTexts(control, structure, cnt, dat);
}

}  // namespace prep
