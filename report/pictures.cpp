// One figure per view, laid out once in page units (points = SVG pixels,
// y down) from the drawing's parsed numbers, then written by two small
// writers: SVG and an EPS of our own for Ghostscript. The page maps u to
// the right and v up, as the drawing does; arcs run counter-clockwise from
// their start angle to their end angle (v up), which in SVG's y-down page
// is the negative sweep. Every record of the view group is drawn, in file
// order, then the caps' chords over them. Reads the Drawing and the Report;
// writes only the pictures.
#include "report/pictures.h"

#include <fcntl.h>         // open
#include <signal.h>        // kill
#include <sys/prctl.h>     // PR_SET_PDEATHSIG: Ghostscript dies with the report
#include <sys/wait.h>      // waitpid
#include <unistd.h>        // fork, execvpe, setpgid

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>  // getenv
#include <cstring>  // strerror
#include <filesystem>
#include <set>
#include <thread>   // sleep_for while Ghostscript runs

#include "companion/files.h"
#include "companion/tool.h"

namespace fs = std::filesystem;

namespace report {

namespace {

constexpr double PI = 3.14159265358979323846;
// The drawing's colour codes 0 to 7 (output/drawing.cpp's /colorred, /colorgreen, /colorblue; 7, white, as grey).
const char* const COLOURS[8] = {"#000000", "#1f4fd1", "#d12f1f", "#b01fb0", "#1f9a3f", "#1fa8b8", "#c8a800", "#999999"};
// The elements the engine gives each colour code (input/structure.cpp's elementColor).
const char* const CODE_ELEMENTS[8] = {"C and other atoms", "code 1", "O", "P, CO", "N", "H", "code 6", "code 7"};
const char* const MARKER = "#999999";
const char* const BOND = "#bbbbbb";
const char* const CLIP = "#1fa8b8";
const char* const CAP = "#6a3dd1";  // no outline code has it
const char* const CAVITY = "#1f7a1f";
const char* const NOT_CAVITY = "#b01f1f";

std::string num(double x) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", x);
    return text;
}

// Run text (a title) as printable ASCII: it is bytes, not necessarily UTF-8.
std::string printable(const std::string& s) {
    std::string out;
    for (unsigned char c : s) out += c < 0x20 || c >= 0x7f ? '?' : static_cast<char>(c);
    return out;
}

std::string xmlEscape(const std::string& s) {
    std::string out;
    for (char c : s) {
        if (c == '&') out += "&amp;";
        else if (c == '<') out += "&lt;";
        else if (c == '>') out += "&gt;";
        else if (c == '"') out += "&quot;";
        else out += c;
    }
    return out;
}

// ---- the figure ----

struct Piece {                 // a run of text in one colour
    std::string text;          // printable ASCII, or our own UTF-8 (Å, ²)
    std::string colour;        // "" for black
    std::string cls;
};

struct Element {
    enum Kind { Text, Circle, Arc, Line } kind = Line;
    std::string cls, stroke = "#000000", dash;  // dash: SVG dash lengths, "" solid
    double width = 1;
    double x = 0, y = 0, r = 0, x2 = 0, y2 = 0;  // page units, y down
    int start = 0, end = 0;                      // arc angles, degrees, counter-clockwise with v up
    double size = 12;                            // font size of a text
    std::vector<Piece> pieces;
};

struct Figure {
    double width = 0, height = 0;
    std::vector<Element> elements;

    void text(double x, double y, double size, std::vector<Piece> pieces) {
        Element e;
        e.kind = Element::Text, e.x = x, e.y = y, e.size = size, e.pieces = std::move(pieces);
        elements.push_back(e);
    }
    void line(const char* cls, double x1, double y1, double x2, double y2, const std::string& stroke, double strokeWidth,
              const char* dash = "") {
        Element e;
        e.kind = Element::Line, e.cls = cls, e.x = x1, e.y = y1, e.x2 = x2, e.y2 = y2, e.stroke = stroke, e.width = strokeWidth;
        e.dash = dash;
        elements.push_back(e);
    }
    void arc(const char* cls, double x, double y, double r, int start, int end, const std::string& stroke, double strokeWidth,
             const char* dash = "") {
        Element e;
        e.kind = end - start >= 360 ? Element::Circle : Element::Arc;
        e.cls = cls, e.x = x, e.y = y, e.r = r, e.start = start, e.end = end, e.stroke = stroke, e.width = strokeWidth;
        e.dash = dash;
        elements.push_back(e);
    }
};

// Code points, for the width of a text: a generous 0.55 em each (Helvetica averages about 0.5).
double textWidth(const std::string& text, double size) {
    size_t n = 0;
    for (unsigned char c : text) n += (c & 0xc0) != 0x80;
    return 0.55 * size * static_cast<double>(n);
}

struct Page {
    double uLow, vHigh, scale, left, top;
    double x(double u) const { return left + (u - uLow) * scale; }
    double y(double v) const { return top + (vHigh - v) * scale; }
};

double niceLength(double span) {
    for (double c : {0.1, 0.2, 0.5, 1.0, 2.0, 5.0, 10.0, 20.0, 50.0})
        if (c >= span / 6) return c;
    return 100.0;
}

[[noreturn]] void notFinite(const Report& report, const DrawingView& dv) {
    throw companion::Failure("a record of view " + std::to_string(dv.view) +
                                 " holds a number that is not finite; ovira never writes one: run ovira again",
                             (fs::path(report.runDir) / "ovira.ps").string());
}

void checkFinite(const Report& report, const DrawingView& dv) {
    auto finite = [](std::initializer_list<double> values) {
        for (double x : values)
            if (!std::isfinite(x)) return false;
        return true;
    };
    bool ok = true;
    for (const ArcRecord& a : dv.structureArcs) ok = ok && finite({a.u, a.v, a.r});
    for (const LineRecord& l : dv.bonds) ok = ok && finite({l.ua, l.va, l.ub, l.vb});
    for (const PlanePass& p : dv.passes)
        for (const ArcRecord& a : p.arcs) ok = ok && finite({a.u, a.v, a.r});
    if (!ok) notFinite(report, dv);
}

// The sections of the caps that close view `vr`, plane by plane.
std::vector<CapSection> capSections(const Report& report, const ViewReport* vr, size_t* windows) {
    std::vector<CapSection> out;
    *windows = 0;
    if (!vr) return out;
    for (int index : vr->windows) {
        if (index < 0 || static_cast<size_t>(index) >= report.windows.size()) continue;
        const WindowReport& window = report.windows[static_cast<size_t>(index)];
        bool crossed = false;
        for (const PlaneReport& p : vr->planes) {
            CapSection s = capSection(window, vr->axisU, vr->axisV, vr->axisW, p.w);
            if (s.kind == CapSection::None) continue;
            out.push_back(s);
            crossed = true;
        }
        *windows += crossed;
    }
    return out;
}

Figure viewFigure(const Drawing& drawing, const Report& report, size_t index) {
    const DrawingView& dv = drawing.views.at(index);
    const ViewReport* vr = index < report.views.size() ? &report.views[index] : nullptr;
    checkFinite(report, dv);
    size_t cappedWindows = 0;
    const std::vector<CapSection> caps = capSections(report, vr, &cappedWindows);
    double uLow = 1e300, uHigh = -1e300, vLow = 1e300, vHigh = -1e300;
    auto widen = [&](double u, double v, double r) {
        uLow = std::min(uLow, u - r), uHigh = std::max(uHigh, u + r);
        vLow = std::min(vLow, v - r), vHigh = std::max(vHigh, v + r);
    };
    for (const ArcRecord& a : dv.structureArcs) widen(a.u, a.v, a.r);
    for (const LineRecord& l : dv.bonds) widen(l.ua, l.va, 0), widen(l.ub, l.vb, 0);
    // An arc reaches its ends and every quarter point (0, 90, 180, 270
    // degrees) that it passes: a whole circle reaches all four.
    auto widenArc = [&](const ArcRecord& a) {
        auto at = [&](double degrees) { widen(a.u + a.r * std::cos(degrees * PI / 180), a.v + a.r * std::sin(degrees * PI / 180), 0); };
        at(a.start), at(a.end);
        for (int quarter = static_cast<int>(std::ceil(a.start / 90.0)) * 90; quarter <= a.end && quarter < a.start + 360; quarter += 90)
            at(quarter);
    };
    for (const PlanePass& p : dv.passes)
        for (const ArcRecord& a : p.arcs) widenArc(a);
    if (vr && vr->clipped) widen(vr->clipU, vr->clipV, vr->clipR);
    for (const CapSection& c : caps)
        if (c.kind == CapSection::Chord) widen(c.u1, c.v1, 0), widen(c.u2, c.v2, 0);
        else widen(c.u1, c.v1, c.r);
    if (uLow > uHigh) uLow = -1, uHigh = 1, vLow = -1, vHigh = 1;
    const double size = 560, margin = 20, header = 70;
    double span = std::max({uHigh - uLow, vHigh - vLow, 1e-6});
    Page page{uLow, vHigh, size / span, margin, header};
    Figure f;
    f.width = size + 2 * margin;

    f.text(margin, 22, 16, {{printable(dv.title), "", "title"}});
    int axisU = vr ? vr->axisU : 0, axisV = vr ? vr->axisV : 1, axisW = vr ? vr->axisW : 2;
    f.text(margin, 42, 12,
           {{"view " + std::to_string(dv.view) + ": planes along " + axisLetter(axisW) + "; " + axisLetter(axisU) +
                 " to the right, " + axisLetter(axisV) + " up",
             "", "axes"}});
    if (vr)
        f.text(margin, 60, 12,
               {{"volume " + format3(vr->volume) + " \u00c5\u00b3 ", "", "volume"},
                {statusName(vr->status), isCavity(vr->status) ? CAVITY : NOT_CAVITY, "status"}});

    // The records.
    if (vr && vr->clipped) f.arc("clip", page.x(vr->clipU), page.y(vr->clipV), vr->clipR * page.scale, 0, 360, CLIP, 1, "4 3");
    for (const ArcRecord& a : dv.structureArcs)
        f.arc("marker", page.x(a.u), page.y(a.v), a.r * page.scale, a.start, a.end, MARKER, 0.8);
    for (const LineRecord& l : dv.bonds) f.line("bond", page.x(l.ua), page.y(l.va), page.x(l.ub), page.y(l.vb), BOND, 0.8);
    std::set<int> codes;
    for (const PlanePass& p : dv.passes)
        for (const ArcRecord& a : p.arcs) {
            int code = a.colour >= 0 && a.colour < 8 ? a.colour : 0;
            codes.insert(code);
            f.arc("outline", page.x(a.u), page.y(a.v), a.r * page.scale, a.start, a.end, COLOURS[code], 0.6);
        }
    // The caps over the outline: where the cavity was closed.
    for (const CapSection& c : caps)
        if (c.kind == CapSection::Chord) f.line("cap", page.x(c.u1), page.y(c.v1), page.x(c.u2), page.y(c.v2), CAP, 0.8);
        else f.arc("cap", page.x(c.u1), page.y(c.v1), c.r * page.scale, 0, 360, CAP, 0.8);

    // The legend below the drawing: only what the view holds, in rows.
    struct Entry {
        std::string label, colour;
        enum { Stroke, Ring, Dashed } sample;
    };
    std::vector<Entry> entries;
    for (int code : codes)
        entries.push_back({codes.size() == 1 && code == 0 ? std::string("outline of the void")
                                                          : "outline, " + std::string(CODE_ELEMENTS[code]),
                           COLOURS[code], Entry::Stroke});
    if (!dv.structureArcs.empty()) entries.push_back({"used atoms", MARKER, Entry::Ring});
    if (!dv.bonds.empty()) entries.push_back({"bonds", BOND, Entry::Stroke});
    if (vr && vr->clipped) entries.push_back({"clip sphere, its largest circle", CLIP, Entry::Dashed});
    if (cappedWindows > 0)
        entries.push_back({"cap" + std::string(cappedWindows == 1 ? "" : "s") + " closing " + std::to_string(cappedWindows) +
                               " window" + (cappedWindows == 1 ? "" : "s") + ", cut by each plane",
                           CAP, Entry::Stroke});
    double y = header + (vHigh - vLow) * page.scale + 22, x = margin;
    for (const Entry& e : entries) {
        double need = 22 + 5 + textWidth(e.label, 11);
        if (x > margin && x + need > f.width - margin) x = margin, y += 16;
        if (e.sample == Entry::Ring) f.arc("legend", x + 11, y - 4, 4, 0, 360, e.colour, 0.8);
        else f.line("legend", x, y - 4, x + 22, y - 4, e.colour, 1.5, e.sample == Entry::Dashed ? "4 3" : "");
        f.text(x + 27, y, 11, {{e.label, "", "legend"}});
        x += need + 16;
    }
    if (!entries.empty()) y += 20;

    // Scale bar, bottom left.
    double bar = niceLength(span);
    f.line("scale", margin, y, margin + bar * page.scale, y, "#000000", 2);
    char barText[32];
    std::snprintf(barText, sizeof barText, "%g \u00c5", bar);
    f.text(margin, y + 14, 11, {{barText, "", "scale"}});
    f.height = std::ceil(y + 14 + margin);
    return f;
}

// ---- the writers ----

std::string svgOf(const Figure& f) {
    std::string svg;
    svg += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    svg += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + num(f.width) + "\" height=\"" + num(f.height) +
           "\" viewBox=\"0 0 " + num(f.width) + " " + num(f.height) + "\">\n";
    svg += "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
    for (const Element& e : f.elements) {
        std::string style = "\" fill=\"none\" stroke=\"" + e.stroke + "\" stroke-width=\"" + num(e.width) + "\"" +
                            (e.dash.empty() ? "" : " stroke-dasharray=\"" + e.dash + "\"") + "/>\n";
        switch (e.kind) {
            case Element::Text: {
                svg += "<text x=\"" + num(e.x) + "\" y=\"" + num(e.y) + "\" font-family=\"sans-serif\" font-size=\"" +
                       num(e.size) + "\" class=\"" + e.pieces[0].cls + "\">" + xmlEscape(e.pieces[0].text);
                for (size_t k = 1; k < e.pieces.size(); ++k)
                    svg += "<tspan fill=\"" + e.pieces[k].colour + "\" class=\"" + e.pieces[k].cls + "\">" +
                           xmlEscape(e.pieces[k].text) + "</tspan>";
                svg += "</text>\n";
                break;
            }
            case Element::Circle:
                svg += "<circle class=\"" + e.cls + "\" cx=\"" + num(e.x) + "\" cy=\"" + num(e.y) + "\" r=\"" + num(e.r) + style;
                break;
            case Element::Arc: {
                double s = e.start * PI / 180, t = e.end * PI / 180;
                svg += "<path class=\"" + e.cls + "\" d=\"M" + num(e.x + e.r * std::cos(s)) + " " + num(e.y - e.r * std::sin(s)) +
                       " A" + num(e.r) + " " + num(e.r) + " 0 " + (e.end - e.start > 180 ? "1" : "0") + " 0 " +
                       num(e.x + e.r * std::cos(t)) + " " + num(e.y - e.r * std::sin(t)) + style;
                break;
            }
            case Element::Line:
                svg += "<line class=\"" + e.cls + "\" x1=\"" + num(e.x) + "\" y1=\"" + num(e.y) + "\" x2=\"" + num(e.x2) +
                       "\" y2=\"" + num(e.y2) + style;
                break;
        }
    }
    svg += "</svg>\n";
    return svg;
}

// A PostScript string body: our UTF-8 Å and ² as ISO Latin-1 octal escapes,
// every other byte outside printable ASCII as '?', ( ) \ escaped.
std::string psString(const std::string& s) {
    std::string out;
    for (size_t k = 0; k < s.size(); ++k) {
        unsigned char c = static_cast<unsigned char>(s[k]);
        if (c == '(' || c == ')' || c == '\\') out += '\\', out += static_cast<char>(c);
        else if (c >= 0x20 && c < 0x7f) out += static_cast<char>(c);
        else if (c == 0xc3 && k + 1 < s.size() && static_cast<unsigned char>(s[k + 1]) == 0x85) out += "\\305", ++k;
        else if (c == 0xc2 && k + 1 < s.size() && static_cast<unsigned char>(s[k + 1]) == 0xb2) out += "\\262", ++k;
        else if (c == 0xc2 && k + 1 < s.size() && static_cast<unsigned char>(s[k + 1]) == 0xb3) out += "\\263", ++k;
        else if ((c & 0xc0) != 0x80) out += '?';
    }
    return out;
}

std::string psColour(const std::string& hex) {
    unsigned r = 0, g = 0, b = 0;
    if (hex.size() != 7 || std::sscanf(hex.c_str(), "#%2x%2x%2x", &r, &g, &b) != 3) r = g = b = 0;
    char text[48];
    std::snprintf(text, sizeof text, "%.3f %.3f %.3f K", r / 255.0, g / 255.0, b / 255.0);
    return text;
}

// The fixed prolog: a sans-serif font in ISO Latin-1 (for Å and ³), and one short
// procedure per element. Nothing else of the page is code.
const char* const PROLOG =
    "%%BeginProlog\n"
    "/ovira-sans /Helvetica findfont dup length dict begin\n"
    "  { 1 index /FID ne { def } { pop pop } ifelse } forall\n"
    "  /Encoding ISOLatin1Encoding 256 array copy dup 45 /hyphen put def\n"  // Latin-1's 45 is a minus sign
    "  currentdict end definefont pop\n"
    "/F { /ovira-sans findfont exch scalefont setfont } bind def   % size F\n"
    "/K { setrgbcolor } bind def                                  % r g b K\n"
    "/W { setlinewidth } bind def                                 % width W\n"
    "/D { 0 setdash } bind def                                    % [dashes] D\n"
    "/C { newpath 0 360 arc stroke } bind def                     % x y r C\n"
    "/A { newpath arc stroke } bind def                           % x y r start end A\n"
    "/L { newpath moveto lineto stroke } bind def                 % x2 y2 x1 y1 L\n"
    "/T { moveto } bind def                                       % x y T\n"
    "/S { show } bind def                                         % (text) S\n"
    "%%EndProlog\n";

std::string postScriptOf(const Figure& f) {
    const int width = static_cast<int>(std::ceil(f.width)), height = static_cast<int>(std::ceil(f.height));
    std::string ps = "%!PS-Adobe-3.0 EPSF-3.0\n%%Creator: ovira-report\n%%BoundingBox: 0 0 " + std::to_string(width) + " " +
                     std::to_string(height) + "\n%%LanguageLevel: 2\n%%EndComments\n";
    ps += PROLOG;
    ps += "1 1 1 K 0 0 " + std::to_string(width) + " " + std::to_string(height) + " rectfill\n1 setlinecap\n";
    auto Y = [&](double y) { return num(f.height - y); };
    std::string colour, dash = "", font;
    double lineWidth = -1;
    auto use = [&](const std::string& c) {
        if (c != colour) ps += psColour(c) + "\n", colour = c;
    };
    for (const Element& e : f.elements) {
        if (e.kind == Element::Text) {
            std::string size = num(e.size);
            if (size != font) ps += size + " F\n", font = size;
            ps += num(e.x) + " " + Y(e.y) + " T";
            for (const Piece& p : e.pieces) {
                std::string c = p.colour.empty() ? "#000000" : p.colour;
                if (c != colour) ps += " " + psColour(c), colour = c;
                ps += " (" + psString(p.text) + ") S";
            }
            ps += "\n";
            continue;
        }
        use(e.stroke);
        if (e.width != lineWidth) ps += num(e.width) + " W\n", lineWidth = e.width;
        if (e.dash != dash) ps += "[" + e.dash + "] D\n", dash = e.dash;
        if (e.kind == Element::Circle) ps += num(e.x) + " " + Y(e.y) + " " + num(e.r) + " C\n";
        else if (e.kind == Element::Arc)
            ps += num(e.x) + " " + Y(e.y) + " " + num(e.r) + " " + std::to_string(e.start) + " " + std::to_string(e.end) + " A\n";
        else ps += num(e.x2) + " " + Y(e.y2) + " " + num(e.x) + " " + Y(e.y) + " L\n";
    }
    ps += "showpage\n%%EOF\n";
    return ps;
}

// ---- Ghostscript ----

// The first line of Ghostscript's output that says what went wrong, as printable text.
std::string ghostscriptSays(const std::string& output) {
    size_t at = output.find("Error:");
    if (at == std::string::npos) at = 0;
    std::string line = output.substr(at, output.find('\n', at) - at);
    line = printable(line);
    while (!line.empty() && line.back() == ' ') line.pop_back();
    return line.size() > 160 ? line.substr(0, 160) + "..." : line;
}

}  // namespace

CapSection capSection(const WindowReport& window, int axisU, int axisV, int axisW, double w) {
    CapSection s;
    if (!window.inRunFrame || !(window.capRadius > 0)) return s;
    const double nu = window.runNormal[axisU], nv = window.runNormal[axisV], nw = window.runNormal[axisW];
    const double cu = window.runCentre[axisU], cv = window.runCentre[axisV], d = w - window.runCentre[axisW];
    const double across = nu * nu + nv * nv;  // 1 - nw², the normal's part in the plane
    const double radius = window.capRadius;
    if (across <= 1e-12) {  // the disc is parallel to the plane
        if (std::fabs(d) <= 1e-6) s.kind = CapSection::Rim, s.u1 = cu, s.v1 = cv, s.r = radius;
        return s;
    }
    // The line of the plane and the disc's plane; its point nearest the
    // centre lies d / sqrt(across) from it (in 3-D), the chord's half
    // length is what the radius leaves of that.
    const double half2 = radius * radius - d * d / across;
    if (!(half2 > 0)) return s;
    const double half = std::sqrt(half2), length = std::sqrt(across);
    const double footU = cu - nw * d / across * nu, footV = cv - nw * d / across * nv;
    const double du = -nv / length * half, dv = nu / length * half;
    s.kind = CapSection::Chord;
    s.u1 = footU - du, s.v1 = footV - dv, s.u2 = footU + du, s.v2 = footV + dv;
    return s;
}

double pngSeconds(size_t elements) { return std::min(600.0, 60 + 0.001 * static_cast<double>(elements)); }

std::string viewSvg(const Drawing& drawing, const Report& report, size_t index) {
    return svgOf(viewFigure(drawing, report, index));
}

std::string viewPostScript(const Drawing& drawing, const Report& report, size_t index) {
    return postScriptOf(viewFigure(drawing, report, index));
}

std::string areaPlotSvg(const Report& report) {
    // The legend, one line per view, stands between the title and the plot.
    const double width = 640, left = 70, right = 20, top = 40 + 14 * static_cast<double>(report.views.size()), bottom = 60;
    const double height = top + 330 + bottom;
    double wLow = 1e300, wHigh = -1e300, aHigh = 0;
    for (const ViewReport& v : report.views)
        for (const PlaneReport& p : v.planes)
            wLow = std::min(wLow, p.w), wHigh = std::max(wHigh, p.w), aHigh = std::max({aHigh, p.countedArea, p.exactArea});
    if (wLow >= wHigh) wLow = -1, wHigh = 1;
    if (aHigh <= 0) aHigh = 1;
    auto x = [&](double w) { return left + (w - wLow) / (wHigh - wLow) * (width - left - right); };
    auto y = [&](double a) { return height - bottom - a / aHigh * (height - top - bottom); };
    auto text = [&](double tx, double ty, int fontSize, const std::string& body, const std::string& extra = "") {
        return "<text x=\"" + num(tx) + "\" y=\"" + num(ty) + "\" font-family=\"sans-serif\" font-size=\"" +
               std::to_string(fontSize) + "\"" + extra + ">" + body + "</text>\n";
    };
    std::string svg = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" +
                      num(width) + "\" height=\"" + num(height) + "\" viewBox=\"0 0 " + num(width) + " " + num(height) + "\">\n";
    svg += "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
    svg += text(left, 20, 14, "free area of each plane against w: " + xmlEscape(printable(report.title)));
    svg += "<line x1=\"" + num(left) + "\" y1=\"" + num(y(0)) + "\" x2=\"" + num(width - right) + "\" y2=\"" + num(y(0)) + "\" stroke=\"black\"/>\n";
    svg += "<line x1=\"" + num(left) + "\" y1=\"" + num(y(0)) + "\" x2=\"" + num(left) + "\" y2=\"" + num(top) + "\" stroke=\"black\"/>\n";
    char label[64];
    std::snprintf(label, sizeof label, "%.2f", wLow);
    svg += text(left, height - bottom + 16, 11, label, " class=\"tick\"");
    std::snprintf(label, sizeof label, "%.2f", wHigh);
    svg += text(width - right, height - bottom + 16, 11, label, " text-anchor=\"end\" class=\"tick\"");
    svg += text(left - 6, y(0), 11, "0", " text-anchor=\"end\" class=\"tick\"");
    std::snprintf(label, sizeof label, "%.2f", aHigh);
    svg += text(left - 6, top + 4, 11, label, " text-anchor=\"end\" class=\"tick\"");
    svg += text(left + (width - left - right) / 2, height - bottom + 36, 12,
                "w, the plane's position along the view's axis (\u00c5)", " text-anchor=\"middle\" class=\"axis-label\"");
    const double middle = top + (height - top - bottom) / 2;
    svg += text(16, middle, 12, "free area (\u00c5\u00b2)",
                " text-anchor=\"middle\" transform=\"rotate(-90 16 " + num(middle) + ")\" class=\"axis-label\"");
    const char* colours[3] = {"#1f4fd1", "#d12f1f", "#1f9a3f"};
    int n = 0;
    for (const ViewReport& v : report.views) {
        const char* colour = colours[n % 3];
        std::string counted, exact;
        for (const PlaneReport& p : v.planes) {
            counted += num(x(p.w)) + "," + num(y(p.countedArea)) + " ";
            exact += num(x(p.w)) + "," + num(y(p.exactArea)) + " ";
        }
        svg += "<polyline class=\"counted\" points=\"" + counted + "\" fill=\"none\" stroke=\"" + colour + "\" stroke-width=\"1.5\"/>\n";
        svg += "<polyline class=\"exact\" points=\"" + exact + "\" fill=\"none\" stroke=\"" + colour + "\" stroke-dasharray=\"4 3\"/>\n";
        svg += text(left, 38 + 14 * n, 11,
                    "view " + std::to_string(v.view) + ", w along " + axisLetter(v.axisW) + ": counted (solid), exact (dashed)",
                    " fill=\"" + std::string(colour) + "\"");
        ++n;
    }
    svg += "</svg>\n";
    return svg;
}

std::vector<std::string> writeSvgs(const Drawing& drawing, const Report& report) {
    std::vector<std::string> names;
    for (size_t k = 0; k < drawing.views.size(); ++k) {
        std::string name = "ovira-view" + std::to_string(drawing.views[k].view) + ".svg";
        companion::writeAtomically((fs::path(report.runDir) / name).string(), viewSvg(drawing, report, k));
        names.push_back(name);
    }
    if (!report.views.empty()) {
        companion::writeAtomically((fs::path(report.runDir) / "ovira-areas.svg").string(), areaPlotSvg(report));
        names.push_back("ovira-areas.svg");
    }
    return names;
}

std::string renderPng(const std::string& postscript, int dpi, double seconds, const std::string& what) {
    companion::ScratchFolder scratch(fs::temp_directory_path().string(), "ovira-png-",
                                     "cannot create a scratch folder for Ghostscript", true);
    const std::string eps = scratch.file("picture.eps"), png = scratch.file("picture.png"), log = scratch.file("gs.log");
    companion::writePlain(eps, postscript);
    // Everything the child needs, built before fork. The environment is
    // ours alone: the scratch folder as the temporary folder (which -dSAFER
    // lets it write), nothing that gives Ghostscript options or files.
    std::vector<std::string> args{"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-dEPSCrop", "-sDEVICE=png16m",
                                  "-dTextAlphaBits=4", "-dGraphicsAlphaBits=4", "-r" + std::to_string(dpi),
                                  "-sOutputFile=" + png, eps};
    const char* path = std::getenv("PATH");
    std::vector<std::string> env{"PATH=" + std::string(path && *path ? path : "/usr/bin:/bin"), "TMPDIR=" + scratch.path(),
                                 "TMP=" + scratch.path(), "TEMP=" + scratch.path(), "HOME=" + scratch.path(), "LC_ALL=C"};
    std::vector<char*> argv, envp;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    int in = open("/dev/null", O_RDONLY | O_CLOEXEC);
    int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (in < 0 || out < 0) {
        int error = errno;
        if (in >= 0) close(in);
        if (out >= 0) close(out);
        throw companion::Failure("cannot prepare Ghostscript's files: " + std::string(std::strerror(error)));
    }
    const pid_t parent = getpid();
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        setpgid(0, 0);
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent) _exit(126);
        dup2(in, 0), dup2(out, 1), dup2(out, 2);
        if (chdir(scratch.path().c_str()) != 0) _exit(126);
        execvpe("gs", argv.data(), envp.data());
        _exit(127);
    }
    const int forkError = errno;
    close(in), close(out);
    if (pid < 0) throw companion::Failure("cannot start Ghostscript: " + std::string(std::strerror(forkError)));
    setpgid(pid, pid);  // also here: no moment in which kill(-pid) misses it
    // Waits, looking every few milliseconds, until it ends or the bound passes.
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
    int status = 0;
    bool timedOut = false;
    for (;;) {
        pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) break;
        if (done < 0 && errno != EINTR) {
            int error = errno;
            kill(-pid, SIGKILL);
            throw companion::Failure("cannot learn how Ghostscript ended (waitpid failed: " + std::string(std::strerror(error)) + ")");
        }
        if (Clock::now() >= deadline) {
            timedOut = true;
            kill(-pid, SIGKILL);
            while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    char bound[32];
    std::snprintf(bound, sizeof bound, "%g", seconds);
    if (timedOut)
        throw companion::Failure("Ghostscript did not finish " + what + " within " + bound +
                                 " s and was stopped; leave out --png (the SVG shows the same picture)");
    if (WIFEXITED(status) && WEXITSTATUS(status) == 127)
        throw companion::Failure("Ghostscript (gs) is not installed; install it (Debian: ghostscript) or leave out --png");
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || !fs::is_regular_file(png)) {
        std::string said = ghostscriptSays(companion::readText(log));
        std::string how = WIFEXITED(status) ? "status " + std::to_string(WEXITSTATUS(status))
                                            : "signal " + std::to_string(WIFSIGNALED(status) ? WTERMSIG(status) : 0);
        throw companion::Failure("Ghostscript could not render " + what + " (" + how + (said.empty() ? "" : ": " + said) + ")");
    }
    return companion::readText(png);
}

std::vector<std::string> writePngs(const Drawing& drawing, const Report& report, int dpi) {
    std::vector<std::string> names;
    for (size_t k = 0; k < drawing.views.size(); ++k) {
        const int view = drawing.views[k].view;
        std::string name = "ovira-view" + std::to_string(view) + ".png";
        const Figure figure = viewFigure(drawing, report, k);
        std::string png = renderPng(postScriptOf(figure), dpi, pngSeconds(figure.elements.size()),
                                    "the picture of view " + std::to_string(view));
        companion::writeAtomically((fs::path(report.runDir) / name).string(), png);
        names.push_back(name);
    }
    return names;
}

}  // namespace report
