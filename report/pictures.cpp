// SVG from the drawing's records: the page maps u to the right and v up,
// as the drawing does; arcs run counter-clockwise from their start angle to
// their end angle, which after the flip of the vertical axis is SVG's
// negative sweep. Every record of the view group is drawn, in file order.
#include "report/pictures.h"

#include <sys/wait.h>  // waitpid
#include <unistd.h>    // fork, execvp

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>  // strerror
#include <filesystem>

#include "companion/files.h"
#include "companion/tool.h"

namespace fs = std::filesystem;

namespace report {

namespace {

constexpr double PI = 3.14159265358979323846;
const char* const COLOURS[8] = {"#000000", "#1f4fd1", "#d12f1f", "#b01fb0", "#1f9a3f", "#1fa8b8", "#c8a800", "#999999"};

std::string num(double x) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", x);
    return text;
}

std::string escape(const std::string& s) {
    std::string out;
    for (unsigned char c : s) {
        if (c == '&') out += "&amp;";
        else if (c == '<') out += "&lt;";
        else if (c == '>') out += "&gt;";
        else if (c == '"') out += "&quot;";
        else if (c < 0x20 || c >= 0x7f) out += '?';  // the title is bytes, not necessarily UTF-8
        else out += static_cast<char>(c);
    }
    return out;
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

}  // namespace

std::string viewSvg(const Drawing& drawing, const Report& report, size_t index) {
    const DrawingView& dv = drawing.views.at(index);
    const ViewReport* vr = index < report.views.size() ? &report.views[index] : nullptr;
    double uLow = 1e300, uHigh = -1e300, vLow = 1e300, vHigh = -1e300;
    auto widen = [&](double u, double v, double r) {
        uLow = std::min(uLow, u - r), uHigh = std::max(uHigh, u + r);
        vLow = std::min(vLow, v - r), vHigh = std::max(vHigh, v + r);
    };
    for (const ArcRecord& a : dv.structureArcs) widen(a.u, a.v, a.r);
    for (const LineRecord& l : dv.bonds) widen(l.ua, l.va, 0), widen(l.ub, l.vb, 0);
    for (const PlanePass& p : dv.passes)
        for (const ArcRecord& a : p.arcs) widen(a.u + a.r * std::cos(a.start * PI / 180), a.v + a.r * std::sin(a.start * PI / 180), 0),
                                          widen(a.u + a.r * std::cos(a.end * PI / 180), a.v + a.r * std::sin(a.end * PI / 180), 0);
    if (vr && vr->clipped) widen(vr->clipU, vr->clipV, vr->clipR);
    if (uLow > uHigh) uLow = -1, uHigh = 1, vLow = -1, vHigh = 1;
    const double size = 560, margin = 20, header = 70, footer = 40;
    double span = std::max({uHigh - uLow, vHigh - vLow, 1e-6});
    Page page{uLow, vHigh, size / span, margin, header};
    std::string svg;
    const double width = size + 2 * margin, height = header + (vHigh - vLow) * page.scale + footer + margin;
    svg += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    svg += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + num(width) + "\" height=\"" + num(height) +
           "\" viewBox=\"0 0 " + num(width) + " " + num(height) + "\">\n";
    svg += "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
    svg += "<text x=\"" + num(margin) + "\" y=\"22\" font-family=\"sans-serif\" font-size=\"16\" class=\"title\">" +
           escape(dv.title) + "</text>\n";
    int axisU = vr ? vr->axisU : 0, axisV = vr ? vr->axisV : 1, axisW = vr ? vr->axisW : 2;
    svg += "<text x=\"" + num(margin) + "\" y=\"42\" font-family=\"sans-serif\" font-size=\"12\" class=\"axes\">view " +
           std::to_string(dv.view) + ": planes along " + axisLetter(axisW) + "; " + axisLetter(axisU) + " to the right, " +
           axisLetter(axisV) + " up</text>\n";
    if (vr) {
        const char* colour = isCavity(vr->status) ? "#1f7a1f" : "#b01f1f";
        svg += "<text x=\"" + num(margin) + "\" y=\"60\" font-family=\"sans-serif\" font-size=\"12\" class=\"volume\">volume " +
               format3(vr->volume) + " <tspan fill=\"" + colour + "\" class=\"status\">" + statusName(vr->status) +
               "</tspan></text>\n";
    }
    if (vr && vr->clipped)
        svg += "<circle class=\"clip\" cx=\"" + num(page.x(vr->clipU)) + "\" cy=\"" + num(page.y(vr->clipV)) + "\" r=\"" +
               num(vr->clipR * page.scale) + "\" fill=\"none\" stroke=\"#1fa8b8\" stroke-dasharray=\"4 3\"/>\n";
    auto arcElement = [&](const ArcRecord& a, const char* cls, const char* stroke, double widthPx) {
        std::string style = "\" fill=\"none\" stroke=\"" + std::string(stroke) + "\" stroke-width=\"" + num(widthPx) + "\"/>\n";
        if (a.end - a.start >= 360)
            return "<circle class=\"" + std::string(cls) + "\" cx=\"" + num(page.x(a.u)) + "\" cy=\"" + num(page.y(a.v)) + "\" r=\"" +
                   num(a.r * page.scale) + style;
        double s = a.start * PI / 180, e = a.end * PI / 180;
        std::string d = "M" + num(page.x(a.u + a.r * std::cos(s))) + " " + num(page.y(a.v + a.r * std::sin(s))) + " A" +
                        num(a.r * page.scale) + " " + num(a.r * page.scale) + " 0 " + (a.end - a.start > 180 ? "1" : "0") +
                        " 0 " + num(page.x(a.u + a.r * std::cos(e))) + " " + num(page.y(a.v + a.r * std::sin(e)));
        return "<path class=\"" + std::string(cls) + "\" d=\"" + d + style;
    };
    for (const ArcRecord& a : dv.structureArcs) svg += arcElement(a, "marker", "#999999", 0.8);
    for (const LineRecord& l : dv.bonds)
        svg += "<line class=\"bond\" x1=\"" + num(page.x(l.ua)) + "\" y1=\"" + num(page.y(l.va)) + "\" x2=\"" + num(page.x(l.ub)) +
               "\" y2=\"" + num(page.y(l.vb)) + "\" stroke=\"#bbbbbb\" stroke-width=\"0.8\"/>\n";
    for (const PlanePass& p : dv.passes)
        for (const ArcRecord& a : p.arcs)
            svg += arcElement(a, "outline", COLOURS[a.colour >= 0 && a.colour < 8 ? a.colour : 0], 0.6);
    // Scale bar, bottom left.
    double bar = niceLength(span);
    double y = height - margin - 12;
    svg += "<line class=\"scale\" x1=\"" + num(margin) + "\" y1=\"" + num(y) + "\" x2=\"" + num(margin + bar * page.scale) +
           "\" y2=\"" + num(y) + "\" stroke=\"black\" stroke-width=\"2\"/>\n";
    char barText[32];
    std::snprintf(barText, sizeof barText, "%g", bar);
    svg += "<text x=\"" + num(margin) + "\" y=\"" + num(y + 14) + "\" font-family=\"sans-serif\" font-size=\"11\">" + barText +
           " (units of the coordinates)</text>\n";
    svg += "</svg>\n";
    return svg;
}

std::string areaPlotSvg(const Report& report) {
    const double width = 640, height = 400, left = 60, right = 20, top = 30, bottom = 50;
    double wLow = 1e300, wHigh = -1e300, aHigh = 0;
    for (const ViewReport& v : report.views)
        for (const PlaneReport& p : v.planes)
            wLow = std::min(wLow, p.w), wHigh = std::max(wHigh, p.w), aHigh = std::max({aHigh, p.countedArea, p.exactArea});
    if (wLow >= wHigh) wLow = -1, wHigh = 1;
    if (aHigh <= 0) aHigh = 1;
    auto x = [&](double w) { return left + (w - wLow) / (wHigh - wLow) * (width - left - right); };
    auto y = [&](double a) { return height - bottom - a / aHigh * (height - top - bottom); };
    std::string svg = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"640\" height=\"400\" viewBox=\"0 0 640 400\">\n";
    svg += "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
    svg += "<text x=\"" + num(left) + "\" y=\"20\" font-family=\"sans-serif\" font-size=\"14\">free area of each plane against w: " +
           escape(report.title) + "</text>\n";
    svg += "<line x1=\"" + num(left) + "\" y1=\"" + num(y(0)) + "\" x2=\"" + num(width - right) + "\" y2=\"" + num(y(0)) + "\" stroke=\"black\"/>\n";
    svg += "<line x1=\"" + num(left) + "\" y1=\"" + num(y(0)) + "\" x2=\"" + num(left) + "\" y2=\"" + num(top) + "\" stroke=\"black\"/>\n";
    char label[64];
    std::snprintf(label, sizeof label, "%.2f", wLow);
    svg += "<text x=\"" + num(left) + "\" y=\"" + num(height - bottom + 16) + "\" font-family=\"sans-serif\" font-size=\"11\">" + label + "</text>\n";
    std::snprintf(label, sizeof label, "%.2f", wHigh);
    svg += "<text x=\"" + num(width - right - 30) + "\" y=\"" + num(height - bottom + 16) + "\" font-family=\"sans-serif\" font-size=\"11\">" + label + "</text>\n";
    svg += "<text x=\"" + num(width / 2) + "\" y=\"" + num(height - 12) + "\" font-family=\"sans-serif\" font-size=\"12\">w</text>\n";
    std::snprintf(label, sizeof label, "%.2f", aHigh);
    svg += "<text x=\"4\" y=\"" + num(top + 4) + "\" font-family=\"sans-serif\" font-size=\"11\">" + label + "</text>\n";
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
        svg += "<text x=\"" + num(width - right - 190) + "\" y=\"" + num(top + 14 + 14 * n) + "\" font-family=\"sans-serif\" font-size=\"11\" fill=\"" +
               colour + "\">view " + std::to_string(v.view) + ": counted (solid), exact (dashed)</text>\n";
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

std::string writePng(const std::string& runDir, int view, int dpi) {
    // The drawing shows the view its "/mesh" line names: a scratch copy names this one.
    const std::string psPath = (fs::path(runDir) / "ovira.ps").string();
    std::string text = companion::readText(psPath);
    size_t at = text.find("\ncc /mesh {");
    size_t close = at == std::string::npos ? at : text.find('}', at);
    if (close == std::string::npos) throw companion::Failure("the drawing has no shown-view line", psPath);
    text.replace(at + 11, close - (at + 11), std::to_string(view));
    companion::ScratchFolder scratch("/tmp", "ovira-png-", "cannot create a scratch folder for Ghostscript");
    const std::string eps = scratch.file("view.eps"), png = scratch.file("view.png");
    std::string name = "ovira-view" + std::to_string(view) + ".png";
    companion::writeAtomically(eps, text);
    std::string output = "-sOutputFile=" + png, resolution = "-r" + std::to_string(dpi);
    std::vector<std::string> args{"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-dEPSCrop", "-sDEVICE=png16m",
                                  "-dTextAlphaBits=4", "-dGraphicsAlphaBits=4", resolution, output, eps};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid < 0) throw companion::Failure("cannot start Ghostscript (fork failed)");
    if (pid == 0) {
        execvp("gs", argv.data());
        _exit(127);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        int error = errno;
        if (error == EINTR) continue;
        throw companion::Failure("cannot learn how Ghostscript ended (waitpid failed: " + std::string(std::strerror(error)) + ")");
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) == 127)
        throw companion::Failure("Ghostscript (gs) is not installed; install it (Debian: ghostscript) or leave out --png");
    if (WEXITSTATUS(status) != 0 || !fs::is_regular_file(png))
        throw companion::Failure("Ghostscript could not render the drawing (status " + std::to_string(WEXITSTATUS(status)) + ")", psPath);
    companion::writeAtomically((fs::path(runDir) / name).string(), companion::readText(png));
    return name;
}

}  // namespace report
