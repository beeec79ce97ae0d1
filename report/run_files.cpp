// Readers of ovira.log and of the drawing's tagged records. Numbers are read
// with std::from_chars (no locale), one after the other, so a field that
// overflowed its width and touches its neighbour ("-12.5-3.0") still reads.
#include "report/run_files.h"

#include <algorithm>  // find
#include <charconv>  // from_chars
#include <cstring>

#include "companion/tool.h"

namespace report {

using companion::Failure;

std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    // A last line without its line end is left out: the file was cut there.
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) break;
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

namespace {

bool startsWith(const std::string& s, const char* prefix) { return s.compare(0, std::strlen(prefix), prefix) == 0; }

std::string trimRight(std::string s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\r')) s.pop_back();
    return s;
}

std::string trim(const std::string& s) {
    size_t a = s.find_first_not_of(' ');
    return a == std::string::npos ? "" : trimRight(s.substr(a));
}

// Reads `count` numbers (double or int) from s at *pos, each after optional
// blanks; false if one is missing. *pos is left behind the last.
template <typename Number>
bool readNumbers(const std::string& s, size_t* pos, Number* out, int count) {
    for (int k = 0; k < count; ++k) {
        while (*pos < s.size() && s[*pos] == ' ') ++*pos;
        const char* first = s.data() + *pos;
        auto result = std::from_chars(first, s.data() + s.size(), out[k]);
        if (result.ec != std::errc() || result.ptr == first) return false;
        *pos = result.ptr - s.data();
    }
    return true;
}

// The text of a PostScript string as written between its parentheses:
// the drawing puts a backslash before each \, ( and ).
std::string postScriptString(const std::string& written) {
    std::string text;
    for (size_t k = 0; k < written.size(); ++k) {
        if (written[k] == '\\' && k + 1 < written.size()) ++k;
        text += written[k];
    }
    return text;
}

struct LineReader {
    const std::string& path;
    int lineNumber = 0;
    [[noreturn]] void fail(const std::string& what) const { throw Failure(what, path, lineNumber); }
};

// "<name><int><4 numbers>": the atom echo, the void atoms, the used atoms.
// The name is written "%-6s": six columns, fewer when it holds a NUL byte.
bool readAtomLine(const std::string& line, std::string* name, int* number, double* values) {
    for (size_t width = std::min<size_t>(6, line.size()); width + 1 > 0; --width) {
        // The number is "%4d": its four columns first, so that a coordinate
        // too wide for its field cannot run into it.
        size_t pos = width;
        std::string field = line.substr(width, 4);
        size_t inField = 0;
        bool fixed = field.size() == 4 && readNumbers(field, &inField, number, 1) && inField == 4;
        if (fixed) pos = width + 4;
        if ((fixed || readNumbers(line, &pos, number, 1)) && readNumbers(line, &pos, values, 4) && trim(line.substr(pos)).empty()) {
            *name = trimRight(line.substr(0, width));
            return true;
        }
        if (width == 0) break;
    }
    return false;
}

// An atom line at lines[*n]; a name that holds a line end continues on the
// next line, and *n then moves past it.
bool readAtomLineAt(const std::vector<std::string>& lines, size_t* n, std::string* name, int* number, double* values) {
    if (readAtomLine(lines[*n], name, number, values)) return true;
    if (*n + 1 < lines.size() && lines[*n].size() < 6 &&
        readAtomLine(lines[*n] + "\n" + lines[*n + 1], name, number, values)) {
        ++*n;
        return true;
    }
    return false;
}

}  // namespace

RunLog parseLog(const std::string& text, const std::string& path) {
    RunLog log;
    std::vector<std::string> lines = splitLines(text);
    LineReader reader{path};
    enum Section { Echo, Views, Range, Outlined, Covering, Used, Bonds, End } section = Echo;
    bool sawEnd = false;
    for (size_t n = 0; n < lines.size(); ++n) {
        reader.lineNumber = static_cast<int>(n) + 1;
        const std::string& line = lines[n];
        if (section == End) reader.fail("text after \"$ End\"; this is not a log ovira wrote");
        if (line == "# Initial Range" && section <= Views) {
            section = Views;
            LogView view;
            double values[7];
            size_t pos = 1;
            if (n + 1 >= lines.size()) { reader.lineNumber++; reader.fail("the log ends inside an initial range"); }
            reader.lineNumber++;
            if (!startsWith(lines[n + 1], "#") || !readNumbers(lines[n + 1], &pos, values, 7))
                reader.fail("an initial range needs seven numbers after \"#\"");
            ++n;
            std::copy(values, values + 6, view.initialRange);
            view.step = values[6];
            log.views.push_back(view);
            continue;
        }
        if (line == "$ Range") {
            if (section > Views) reader.fail("a second \"$ Range\" section");
            section = Range;
            if (n + 2 >= lines.size()) { reader.lineNumber = static_cast<int>(lines.size()) + 1; reader.fail("the log ends inside its range section"); }
            double values[7];
            size_t pos = 0;
            reader.lineNumber = static_cast<int>(n) + 3;
            if (!readNumbers(lines[n + 2], &pos, values, 7)) reader.fail("the range line needs seven numbers");
            std::copy(values, values + 6, log.range);
            log.step = values[6];
            n += 2;
            continue;
        }
        switch (section) {
            case Echo: {
                LogAtom atom;
                if (!readAtomLineAt(lines, &n, &atom.name, &atom.number, atom.xyz))
                    reader.fail("not an atom line (name, number, x, y, z, radius)");
                log.atoms.push_back(atom);
                break;
            }
            case Views: {
                LogView& view = log.views.back();
                size_t pos = 5;
                double value;
                if (startsWith(line, "ZSEC=")) {
                    if (!readNumbers(line, &pos, &value, 1)) reader.fail("a plane line needs its position after \"ZSEC=\"");
                    view.passW.push_back(value);
                } else if (startsWith(line, "RECALCULATION ")) {
                    RangeEvent event;
                    event.face = line.substr(14, 4);
                    pos = 20;
                    if (line.size() < 20 || !readNumbers(line, &pos, &value, 1) || view.passW.empty())
                        reader.fail("a range line needs a face and a value after a plane line");
                    event.value = value;
                    event.w = view.passW.back();
                    view.events.push_back(event);
                }
                // else: a circle of the plane (listed on request); not kept
                break;
            }
            case Range:
                if (startsWith(line, "Volume =")) {
                    size_t pos = 8;
                    if (!readNumbers(line, &pos, &log.volume, 1)) reader.fail("the volume line needs a number");
                    log.hasVolume = true;
                    log.volumeText = trim(line.substr(8));
                } else if (line == "$ OviraAtom") {
                    section = Outlined;
                } else {
                    reader.fail("expected the volume line or \"$ OviraAtom\"");
                }
                break;
            case Outlined:
            case Covering: {
                if (line == "#" && section == Outlined) { section = Covering; break; }
                if (line == "$ UsedAtom" && section == Covering) { section = Used; break; }
                VoidAtom atom;
                if (!readAtomLineAt(lines, &n, &atom.name, &atom.index, atom.xyz))
                    reader.fail("not a void-atom line (name, index, x, y, z, radius)");
                (section == Outlined ? log.outlined : log.covering).push_back(atom);
                break;
            }
            case Used: {
                if (line == "$ OviraBond") { section = Bonds; break; }
                LogAtom atom;
                if (!readAtomLineAt(lines, &n, &atom.name, &atom.number, atom.xyz))
                    reader.fail("not a used-atom line (name, type, x, y, z, radius)");
                log.used.push_back(atom);
                break;
            }
            case Bonds: {
                if (line == "$ End") { section = End; sawEnd = true; break; }
                // "%-6s %10.5f%10.5f%10.5f %-6s %10.5f%10.5f%10.5f "
                LogBond bond;
                size_t pos = 7;
                bool ok = line.size() > 7 && readNumbers(line, &pos, bond.a, 3);
                if (ok && pos + 7 <= line.size()) {
                    bond.nameA = trimRight(line.substr(0, 6));
                    bond.nameB = trimRight(line.substr(pos + 1, 6));
                    pos += 8;
                    ok = readNumbers(line, &pos, bond.b, 3);
                } else {
                    ok = false;
                }
                if (!ok) reader.fail("not a bond line (name, x, y, z, name, x, y, z)");
                log.bonds.push_back(bond);
                break;
            }
            case End:
                break;
        }
    }
    log.hasResults = sawEnd;
    return log;
}

namespace {

// The drawing read record by record: the header up to "%# StartData" (box,
// scale), then the tagged records of the view groups and the messages.
// Pen and colour records apply to the arcs and lines after them.
class DrawingReader {
public:
    explicit DrawingReader(const std::string& path) : reader_{path} {}

    Drawing read(const std::vector<std::string>& lines) {
        if (lines.empty() || lines[0] != "%!PS-Adobe-3.0 EPSF-3.0") {
            reader_.lineNumber = 1;
            reader_.fail("not a drawing ovira wrote (no EPS header)");
        }
        bool inData = false;
        for (size_t n = 0; n < lines.size(); ++n) {
            reader_.lineNumber = static_cast<int>(n) + 1;
            const std::string& line = lines[n];
            if (!inData) {
                inData = headerLine(line);
            } else if (line == "%# EndData") {
                // The trailer follows; the drawing is complete with its "%%EOF".
                drawing_.complete = std::find(lines.begin() + static_cast<long>(n) + 1, lines.end(), "%%EOF") != lines.end();
                break;
            } else {
                dataLine(line);
            }
        }
        return std::move(drawing_);
    }

private:
    // A line before the data; true at "%# StartData".
    bool headerLine(const std::string& line) {
        if (startsWith(line, "%%BoundingBox:")) {
            size_t pos = 14;
            if (!readNumbers(line, &pos, drawing_.boundingBox, 4)) reader_.fail("the bounding box needs four integers");
        } else if (line == "% View Control") {
            sawControl_ = true;
        } else if (sawControl_ && line.size() > 6 && line.compare(line.size() - 6, 6, " scale") == 0) {
            size_t pos = 0;
            if (!readNumbers(line, &pos, &drawing_.scale, 1)) reader_.fail("the drawing scale needs a number");
            sawControl_ = false;
        }
        return line == "%# StartData";
    }

    void dataLine(const std::string& line) {
        size_t pos = 0;
        if (startsWith(line, "%# ORIGIN=")) {
            pos = 10;
            if (!readNumbers(line, &pos, drawing_.origin, 3)) reader_.fail("the origin needs three numbers");
        } else if (startsWith(line, "cc /mesh {")) {
            pos = 10;
            if (!readNumbers(line, &pos, &drawing_.shownView, 1)) reader_.fail("the shown view needs a number");
        } else if (startsWith(line, "cc save mesh ")) {
            DrawingView view;
            pos = 13;
            if (!readNumbers(line, &pos, &view.view, 1)) reader_.fail("a view group needs its view number");
            drawing_.views.push_back(view);
            inView_ = true;
            started_ = false;
            afterViews_ = false;
        } else if (startsWith(line, "cc -100 -100")) {
        } else if (line == "cc restore") {
            if (!inView_) reader_.fail("a view group ends that never began");
            drawing_.views.back().complete = true;
            inView_ = false;
            afterViews_ = true;
        } else if (startsWith(line, "%# RVMT")) {
            int row = line.size() > 7 ? line[7] - '1' : -1;
            pos = 10;
            if (!inView_ || row < 0 || row > 2 || !readNumbers(line, &pos, drawing_.views.back().reverseMatrix[row], 3))
                reader_.fail("a view matrix line needs its row 1 to 3 and three numbers, inside a view");
        } else if (startsWith(line, "cp ")) {
            pos = 3;
            if (!readNumbers(line, &pos, &pen_, 1)) reader_.fail("a pen record needs its number");
        } else if (startsWith(line, "cC ")) {
            pos = 3;
            if (!readNumbers(line, &pos, &colour_, 1)) reader_.fail("a colour record needs its code");
        } else if (startsWith(line, "ct (")) {
            if (!inView_) reader_.fail("a title outside a view group");
            size_t close = line.rfind(") tt");
            drawing_.views.back().title =
                trimRight(postScriptString(line.substr(4, close == std::string::npos ? std::string::npos : close - 4)));
        } else if (startsWith(line, "ca ")) {
            arcRecord(line);
        } else if (startsWith(line, "cl ")) {
            lineRecord(line);
        } else if (startsWith(line, "%# mess ")) {
            message(trimRight(line.substr(8)));
        } else if (!trim(line).empty()) {  // blanks: a message text that ended in a line end
            reader_.fail("not a record of ovira's drawing");
        }
    }

    // "ca u v r start end a % w atom": a structure marker before "Ovira Start", else an arc of the plane.
    void arcRecord(const std::string& line) {
        ArcRecord arc;
        double values[3], w;
        int degrees[2];
        size_t pos = 3;
        size_t mark = line.find(" a % ");
        if (!inView_ || mark == std::string::npos || !readNumbers(line, &pos, values, 3) || !readNumbers(line, &pos, degrees, 2))
            reader_.fail("an arc record needs u, v, radius, start and end inside a view");
        pos = mark + 5;
        if (!readNumbers(line, &pos, &w, 1)) reader_.fail("an arc record needs its w behind the mark");
        arc.u = values[0], arc.v = values[1], arc.r = values[2];
        arc.start = degrees[0], arc.end = degrees[1], arc.w = w;
        arc.atom = trim(line.substr(pos));
        arc.pen = pen_, arc.colour = colour_;
        DrawingView& view = drawing_.views.back();
        if (!started_) view.structureArcs.push_back(arc);
        else if (view.passes.empty()) reader_.fail("an arc record before the first plane");
        else view.passes.back().arcs.push_back(arc);
    }

    // "cl uA vA uB vB l % wA wB nameA nameB": a bond.
    void lineRecord(const std::string& line) {
        LineRecord bond;
        double values[6];
        size_t pos = 3;
        size_t mark = line.find(" l % ");
        if (!inView_ || mark == std::string::npos || !readNumbers(line, &pos, values, 4))
            reader_.fail("a line record needs two points inside a view");
        pos = mark + 5;
        if (!readNumbers(line, &pos, values + 4, 2)) reader_.fail("a line record needs wA and wB behind the mark");
        bond.ua = values[0], bond.va = values[1], bond.ub = values[2], bond.vb = values[3];
        bond.wa = values[4], bond.wb = values[5];
        std::string names = line.substr(pos);
        // " %-6s %-6s": the first name fills at least six columns.
        if (names.size() >= 8) {
            bond.a = trim(names.substr(1, 6));
            bond.b = trim(names.substr(8));
        }
        bond.pen = pen_;
        drawing_.views.back().bonds.push_back(bond);
    }

    // "%# mess": the start of the planes, a plane, its volume, or a message of the results.
    void message(const std::string& text) {
        if (inView_ && !afterViews_ && text == "Ovira Start") {
            started_ = true;
        } else if (inView_ && started_ && startsWith(text, "Z =")) {
            PlanePass pass;
            size_t pos = 3;
            int counts[2];
            bool ok = readNumbers(text, &pos, &pass.w, 1);
            if (ok) {
                size_t open = text.find('(', pos);
                pos = open == std::string::npos ? text.size() : open + 1;
                ok = readNumbers(text, &pos, &counts[0], 1);
                if (ok && pos < text.size() && text[pos] == '/') ++pos;
                ok = ok && readNumbers(text, &pos, &counts[1], 1);
            }
            if (!ok) reader_.fail("a plane message needs its position and (index/last)");
            pass.index = counts[0], pass.last = counts[1];
            drawing_.views.back().passes.push_back(pass);
        } else if (inView_ && started_ && startsWith(text, "Volume/Plane =")) {
            DrawingView& view = drawing_.views.back();
            size_t pos = 14;
            if (view.passes.empty() || view.passes.back().counted || !readNumbers(text, &pos, &view.passes.back().volume, 1))
                reader_.fail("a plane volume message needs a number, once after its plane message");
            view.passes.back().counted = true;
            view.passes.back().volumeText = trim(text.substr(14));
        } else {
            if (text == "Ovira Calculation Error") {
                // The fatal message stands just before the range messages.
                for (size_t k = drawing_.resultMessages.size(); k-- > 0;) {
                    const std::string& m = drawing_.resultMessages[k];
                    if (!startsWith(m, "XRANGE") && !startsWith(m, "YRANGE") && !startsWith(m, "ZRANGE")) {
                        drawing_.errorMessage = m;
                        break;
                    }
                }
            }
            drawing_.resultMessages.push_back(text);
        }
    }

    LineReader reader_;
    Drawing drawing_;
    bool inView_ = false, afterViews_ = false, started_ = false, sawControl_ = false;
    int pen_ = 0, colour_ = 0;
};

}  // namespace

Drawing parseDrawing(const std::string& text, const std::string& path) { return DrawingReader(path).read(splitLines(text)); }

}  // namespace report
