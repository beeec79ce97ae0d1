// The pictures of a run: what --png hands Ghostscript (only the records the
// report read, re-emitted; never a line of ovira.ps), how Ghostscript runs
// (private folder, clean environment, a time bound), and what a chemist
// reads on them (title, volume and status, legend, lengths in Å).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "companion/files.h"
#include "companion/tool.h"
#include "report/pictures.h"
#include "report/report.h"
#include "report/tests/map_support.h"

namespace fs = std::filesystem;
using namespace map_testing;

namespace {

// The names in a folder.
std::vector<std::string> listing(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::string replaced(std::string text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) text.replace(at, from.size(), to);
    return text;
}

// Sets an environment variable for one scope, then puts the old value back.
struct ScopedEnv {
    std::string name;
    bool had;
    std::string old;
    ScopedEnv(const std::string& n, const std::string& value) : name(n) {
        const char* was = std::getenv(n.c_str());
        had = was != nullptr;
        if (had) old = was;
        setenv(n.c_str(), value.c_str(), 1);
    }
    ~ScopedEnv() {
        if (had) setenv(name.c_str(), old.c_str(), 1);
        else unsetenv(name.c_str());
    }
};

// The bundled cage, run once.
struct CageRun : RunFolder {
    CageRun() : RunFolder(SOURCE / "examples/fullerene") { EXPECT_EQ(runOvira(), 0); }
};

// ovira-report --png in `run`, with `tmp` as its temporary folder; a guard
// (not a measure) ends a report that hangs. Its exit status.
int reportPng(const fs::path& run, const fs::path& tmp, std::string* err) {
    testing_support::RunOptions options;
    options.args = {"--png"};
    options.environment = {{"TMPDIR", tmp.string()}};
    options.hangSeconds = 300;
    testing_support::RunResult ran = testing_support::runBinary(OVIRA_REPORT_BINARY, run.string(), options);
    *err = ran.stderrText;
    return ran.status;
}

// A drawing edited as a hostile file would be: each edit is PostScript that
// writes a file into the temporary folder or runs for ever when executed.
// The report renders only what it parsed, so Ghostscript never runs it: the
// pictures are those of the clean drawing (or of the records as parsed), the
// temporary folder holds nothing afterwards. @TMP@ is that folder.
TEST(Pictures, PngRendersOnlyTheRecordsTheReportRead) {
    CageRun clean;
    cages::TempDir scratch;
    const fs::path cleanTmp = scratch.file("clean-tmp");
    fs::create_directories(cleanTmp);
    std::string err;
    ASSERT_EQ(reportPng(clean.dir, cleanTmp, &err), 0) << err;
    const std::string ps = companion::readText((clean.dir / "ovira.ps").string());
    const size_t arcStart = ps.find("\nca ") + 1;
    const std::string firstArc = ps.substr(arcStart, ps.find('\n', arcStart) - arcStart);  // the first arc record
    struct Case {
        const char* name;
        std::string from, to;  // the edit of ovira.ps
        int status;            // the report's exit status
        bool sameAsClean;      // the pictures equal the clean run's
        const char* message;   // on standard error, when it fails
    };
    const std::vector<Case> cases = {
        {"the prolog writes into the temporary folder", "/cC {} def\n",
         "/cC {} def\n(@TMP@/escaped.txt) (w) file dup (written) writestring closefile\n", 0, true, ""},
        {"the prolog runs for ever", "/cC {} def\n", "/cC {} def\n{ } loop\n", 0, true, ""},
        {"an arc record runs for ever before its mark", firstArc,
         replaced(firstArc, " a % ", " { } loop a % "), 0, true, ""},
        {"a view's clip line writes a file", "clip newpath } if",
         "(@TMP@/escaped-clip.txt) (w) file closefile clip newpath } if", 0, true, ""},
        {"the title closes its string", "ct (Xe inside C60 fullerene", "ct (Xe) { } loop (", 0, false, ""},
        // The report draws what its own run of the inputs drew; an edited
        // drawing is only named in a warning.
        {"an arc radius that is not a number", firstArc,
         std::regex_replace(firstArc, std::regex("^(ca +\\S+ +\\S+ +)\\S+"), "$1nan"), 0, true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cages::TempDir own;
        const fs::path tmp = own.file("tmp"), run = own.file("run");
        fs::create_directories(tmp);
        fs::copy(clean.dir, run, fs::copy_options::recursive);
        for (const auto& entry : fs::directory_iterator(run))
            if (entry.path().extension() == ".png") fs::remove(entry.path());
        ASSERT_NE(ps.find(c.from), std::string::npos);
        std::string edited = ps;
        edited.replace(ps.find(c.from), c.from.size(), replaced(c.to, "@TMP@", tmp.string()));
        write(run / "ovira.ps", edited);

        EXPECT_EQ(reportPng(run, tmp, &err), c.status) << err;
        EXPECT_EQ(listing(tmp), std::vector<std::string>{});  // nothing written there, no scratch folder left
        if (c.status != 0) {
            EXPECT_NE(err.find(c.message), std::string::npos) << err;
            EXPECT_FALSE(fs::exists(run / "ovira-view3.png"));
            continue;
        }
        for (int view : {1, 2, 3}) {
            const std::string name = "ovira-view" + std::to_string(view) + ".png";
            if (!fs::exists(run / name)) {
                ADD_FAILURE() << name << " was not written";
                continue;
            }
            std::string png = companion::readText((run / name).string());
            EXPECT_EQ(png.substr(1, 3), "PNG");
            if (c.sameAsClean) {
                EXPECT_TRUE(png == companion::readText((clean.dir / name).string())) << name;
            }
        }
    }
}

// Ghostscript itself, on PostScript of a test's own: it cannot write outside
// its private folder however it is asked, and a picture that never ends is
// stopped with a message that says so. @OUT@ is a folder outside, @TMP@ the
// caller's temporary folder.
TEST(Pictures, GhostscriptRunsPrivateAndBounded) {
    cages::TempDir own;
    const fs::path tmp = own.file("tmp"), outside = own.file("outside");
    fs::create_directories(tmp);
    fs::create_directories(outside);
    ScopedEnv tmpdir("TMPDIR", tmp.string());
    const std::string box = "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 20 20\n";
    struct Case {
        const char* name;
        std::string postscript;
        const char* gsOptions;  // GS_OPTIONS in the caller's environment, or null
        const char* message;    // of the failure; "" when it renders
    };
    const std::vector<Case> cases = {
        {"a plain picture", box + "0 0 moveto 20 20 lineto stroke showpage\n", nullptr, ""},
        {"writes a folder outside", box + "(@OUT@/escaped.txt) (w) file closefile showpage\n", nullptr,
         "Ghostscript could not render the test picture (status 1: Error: /invalidfileaccess"},
        {"writes the caller's temporary folder", box + "(@TMP@/escaped.txt) (w) file closefile showpage\n", nullptr,
         "Ghostscript could not render the test picture (status 1: Error: /invalidfileaccess"},
        {"asks for unsafe mode through the environment", box + "(@OUT@/escaped.txt) (w) file closefile showpage\n",
         "-dNOSAFER", "Ghostscript could not render the test picture (status 1: Error: /invalidfileaccess"},
        {"runs for ever", box + "{ } loop\n", nullptr,
         "Ghostscript did not finish the test picture within 2 s and was stopped; leave out --png"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<ScopedEnv> options;
        if (c.gsOptions) options = std::make_unique<ScopedEnv>("GS_OPTIONS", c.gsOptions);
        std::string ps = replaced(replaced(c.postscript, "@OUT@", outside.string()), "@TMP@", tmp.string());
        std::string png, message;
        try {
            png = report::renderPng(ps, 72, 2, "the test picture");
        } catch (const companion::Failure& f) {
            message = f.what();
        }
        if (*c.message) {
            EXPECT_EQ(message.find(c.message), 0u) << message;
        } else {
            EXPECT_EQ(png.substr(1, 3), "PNG") << message;
        }
        EXPECT_EQ(listing(outside), std::vector<std::string>{});
        EXPECT_EQ(listing(tmp), std::vector<std::string>{});
    }
}

// The text of an SVG's <text> elements and the strings its PostScript shows,
// each as UTF-8 in order.
std::vector<std::string> svgTexts(const std::string& svg) {
    std::vector<std::string> texts;
    std::regex element("<text[^>]*>(.*?)</text>");
    for (auto it = std::sregex_iterator(svg.begin(), svg.end(), element); it != std::sregex_iterator(); ++it) {
        std::string inner = std::regex_replace((*it)[1].str(), std::regex("<[^>]*>"), "");
        texts.push_back(replaced(replaced(replaced(replaced(inner, "&lt;", "<"), "&gt;", ">"), "&quot;", "\""), "&amp;", "&"));
    }
    return texts;
}

std::vector<std::string> postScriptTexts(const std::string& ps) {
    std::vector<std::string> texts;
    std::regex line("\\d+\\.\\d+ \\d+\\.\\d+ T(.*)");
    std::regex shown("\\(((?:[^()\\\\]|\\\\.)*)\\) S");
    for (auto it = std::sregex_iterator(ps.begin(), ps.end(), line); it != std::sregex_iterator(); ++it) {
        std::string body = (*it)[1].str(), text;
        for (auto s = std::sregex_iterator(body.begin(), body.end(), shown); s != std::sregex_iterator(); ++s) {
            std::string escaped = (*s)[1].str();
            for (size_t k = 0; k < escaped.size(); ++k) {
                if (escaped[k] != '\\') { text += escaped[k]; continue; }
                if (k + 3 < escaped.size() && std::isdigit(static_cast<unsigned char>(escaped[k + 1]))) {
                    int latin1 = std::stoi(escaped.substr(k + 1, 3), nullptr, 8);  // to UTF-8
                    text += static_cast<char>(0xc0 | (latin1 >> 6)), text += static_cast<char>(0x80 | (latin1 & 0x3f));
                    k += 3;
                } else {
                    text += escaped[++k];
                }
            }
        }
        texts.push_back(text);
    }
    return texts;
}

// The PNG is drawn from the same figure as the SVG: the same texts (title,
// axes, volume and status, legend, scale), the same count of drawn records;
// Ghostscript's pixels carry the status colour in the header. The title is
// one that a copied PostScript string would break.
TEST(Pictures, PngShowsWhatTheSvgShows) {
    CageRun run;
    run.retitle("Xe (inside) C60 \\ fullerene");
    ASSERT_EQ(run.runOvira(), 0);
    report::Report r = report::reportRun(run.dir.string());
    ASSERT_EQ(r.drawing.views.size(), 3u);
    for (size_t k = 0; k < r.drawing.views.size(); ++k) {
        SCOPED_TRACE("view " + std::to_string(r.drawing.views[k].view));
        const std::string svg = report::viewSvg(r.drawing, r, k), ps = report::viewPostScript(r.drawing, r, k);
        std::vector<std::string> texts = svgTexts(svg);
        EXPECT_EQ(postScriptTexts(ps), texts);
        ASSERT_GE(texts.size(), 5u);
        EXPECT_EQ(texts[0], r.title);
        EXPECT_EQ(texts[2], "volume 31.491 \u00c5\u00b3 enclosed");
        EXPECT_NE(std::find(texts.begin(), texts.end(), "outline of the void"), texts.end());
        EXPECT_NE(std::find(texts.begin(), texts.end(), "clip sphere, its largest circle"), texts.end());
        size_t drawn = occurrences(svg, "class=\"outline\"") + occurrences(svg, "class=\"clip\"");
        const std::string page = ps.substr(ps.find("%%EndProlog"));
        EXPECT_EQ(occurrences(page, " A\n") + occurrences(page, " C\n"),
                  drawn + occurrences(svg, "<circle class=\"legend\"") + occurrences(svg, "<path class=\"legend\""));
    }
    // The pixels: an unsmoothed rendering at 1 pixel a point, the status's green in the header's rows.
    cages::TempDir own;
    write(own.file("view.eps"), report::viewPostScript(r.drawing, r, 0));
    ASSERT_EQ(shell("cd " + quoted(fs::path(own.path())) +
                    " && gs -q -dSAFER -dBATCH -dNOPAUSE -dEPSCrop -sDEVICE=ppmraw -r72 -sOutputFile=view.ppm view.eps"),
              0);
    std::string ppm = companion::readText(own.file("view.ppm"));
    // "P6", then width, height and depth, each after blanks or "#" comment lines, one blank, the pixels.
    const std::string start = ppm.substr(0, 200);
    std::smatch head;
    ASSERT_TRUE(std::regex_search(start, head, std::regex("^P6(?:\\s|#[^\\n]*\\n)+(\\d+)\\s+(\\d+)\\s+255\\s")));
    const int width = std::stoi(head[1]), height = std::stoi(head[2]);
    const size_t used = static_cast<size_t>(head.length(0)) - 1;
    ASSERT_EQ(ppm.size() - used - 1, static_cast<size_t>(3 * width * height));
    size_t green = 0;
    for (int y = 0; y < 70; ++y)
        for (int x = 0; x < width; ++x) {
            const unsigned char* p = reinterpret_cast<const unsigned char*>(ppm.data()) + used + 1 + 3 * (y * width + x);
            green += p[0] == 0x1f && p[1] == 0x7a && p[2] == 0x1f;
        }
    EXPECT_GT(green, 20u);
}

// Lengths in Å: the scale bar's label matches its length at the drawing's
// scale (an outline arc's radius on the page over its record's), the area
// plot's axes say what they measure.
TEST(Pictures, ScaleAndAxesCarryTheirUnits) {
    CageRun run;
    report::Report r = report::reportRun(run.dir.string());
    const report::DrawingView& view = r.drawing.views[0];
    const std::string svg = report::viewSvg(r.drawing, r, 0);
    std::smatch arc, bar, label;
    ASSERT_TRUE(std::regex_search(svg, arc, std::regex("class=\"outline\" d=\"M\\S+ \\S+ A([0-9.]+) ")));
    const report::ArcRecord* first = nullptr;
    for (const report::PlanePass& p : view.passes)
        if (!first && !p.arcs.empty()) first = &p.arcs[0];
    ASSERT_NE(first, nullptr);
    const double scale = std::stod(arc[1]) / first->r;
    ASSERT_TRUE(std::regex_search(svg, bar, std::regex("class=\"scale\" x1=\"([0-9.]+)\" y1=\"\\S+\" x2=\"([0-9.]+)\"")));
    ASSERT_TRUE(std::regex_search(svg, label, std::regex(">([0-9.]+) \u00c5</text>")));
    EXPECT_NEAR((std::stod(bar[2]) - std::stod(bar[1])) / scale, std::stod(label[1]), 0.01 * std::stod(label[1]));
    EXPECT_EQ(svg.find("units of the coordinates"), std::string::npos);

    std::vector<std::string> plot = svgTexts(report::areaPlotSvg(r));
    EXPECT_NE(std::find(plot.begin(), plot.end(), "w, the plane's position along the view's axis (\u00c5)"), plot.end());
    EXPECT_NE(std::find(plot.begin(), plot.end(), "free area (\u00c5\u00b2)"), plot.end());
}

}  // namespace
