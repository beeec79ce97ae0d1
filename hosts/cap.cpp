/*
 * Gives each view of a run a second verdict with a cap, and the sentence that explains it. capRun
 * copies the exact statuses, gathers host balls and guest points, and has capView fill the views
 * still in question, a thread each; a settle function then turns each fill into status, volume,
 * region and reason. With the large probe, fills and verdicts run on another thread while the
 * windows are sought. With window caps, the fills need the search's result and so come after it.
 */
#include "hosts/cap.h"

#include <cmath>
#include <cstdio>
#include <future>
#include <memory>

#include "companion/tool.h"
#include "hosts/capped.h"
#include "hosts/outside.h"

namespace hosts {

const char* capModeName(CapMode mode) {
    switch (mode) {
        case CapMode::None: return "none";
        case CapMode::LargeProbe: return "probe";
        case CapMode::Windows: return "windows";
    }
    return "?";
}

namespace {

std::string fixed(double value, int digits) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", digits, value);
    return text;
}

// A view judged again, by its fill, with the large probe.
void settleProbeView(CappedViewOutcome& o, CappedView& c, const CapSettings& settings, const std::string& file) {
    // capRun leaves views of these three statuses unfilled, so their fill is an empty default and
    // must not be read. The same three are left out of `judged` there; the two lists have to
    // change together.
    if (o.status == report::Status::Enclosed || o.status == report::Status::NotCounted || o.status == report::Status::NotReached)
        return;
    // Tested before `closed`: one guest whose seed the probe covers makes the whole view a pocket,
    // even if another guest's seed lies uncovered.
    if (c.seedCovered) {
        o.status = report::Status::Pocket;
        o.volume = 0;
        o.reason = "the large probe of radius " + fixed(settings.largeProbe, 2) +
                   " reaches the guests: a pocket of the host's surface, not a cavity";
        // Its dent under the large probe's envelope, when the range holds it whole.
        if (c.closed && c.points > 0) {
            // For a covered seed capView starts from the nearest uncovered free points, so the
            // fill's volume and region are the dent's.
            o.pocket = true;
            o.volume = c.volume;
            o.region = std::move(c.region);
        } else if (c.points > 0) {
            o.reason += "; its dent reaches the counted range's faces: no pocket volume";
        }
        return;
    }
    // In a crystal the probe may only have met the outer surface of the block of atoms. With a
    // block of 20 and a probe of 5, an outside first met 14 from the first guest is beyond 20 - 5
    // - 2 = 13 and counts as the block's; one met at 12 does not.
    const bool blockOnly =
        settings.blockRadius > 0 && c.outsideMet && c.nearestOutside > settings.blockRadius - settings.largeProbe - 2;
    if (!c.closed || blockOnly) {
        // Thrown inside capRun's probe task, this reaches the caller when that task's future is
        // read. An open region that did meet a real outside is no failure: it keeps its exact
        // status and only gains a reason.
        if (!c.outsideMet || blockOnly)
            throw companion::Failure("the large probe of radius " + fixed(settings.largeProbe, 2) +
                                         " finds no outside around the guests' region (it escapes through passages "
                                         "narrower than the probe); give a smaller probe:R, or --cap windows",
                                     file);
        o.reason = "the large probe's outside does not close the guests' region";
        return;
    }
    if (!c.outsideMet) return;  // the outside played no part: the exact run's word stands
    o.status = report::Status::Capped;
    o.volume = c.volume;
    o.region = std::move(c.region);
    o.reason = "closed by the host's atoms and the large probe's surface";
}

// A view judged again, by its fill, with the caps at the windows.
void settleWindowsView(CappedViewOutcome& o, CappedView& c, const WindowSearch& search, const std::vector<Window>& windows) {
    if (o.status == report::Status::Enclosed || o.status == report::Status::NotCounted || o.status == report::Status::NotReached)
        return;
    // Must come before any look at the fill: in these cases capRun makes none.
    if (!search.seeded || search.joinsOutside) {
        o.reason = "no window closes the guests' region: it opens on the outside wider than its own middle";
        return;
    }
    if (!c.closed) {
        o.reason = "the caps at the " + std::to_string(windows.size()) + " windows found do not close the guests' region";
        return;
    }
    if (c.capsMet.empty()) return;  // no cap played a part: the exact run's word stands
    o.status = report::Status::Capped;
    o.volume = c.volume;
    o.region = std::move(c.region);
    // These indices hold for CapOutcome::windows because capView was given that same list. With 5
    // caps met of which 3 are listed, the reason names 3 windows and 2 crevices.
    o.windows = c.capsMet;
    // The caps of the wall's hollows close too; they are no windows.
    const size_t listed = listedAmong(windows, c.capsMet), crevices = c.capsMet.size() - listed;
    o.reason = "closed by the host's atoms and the caps at " + std::to_string(listed) + " windows";
    if (crevices > 0) o.reason += " and " + std::to_string(crevices) + " crevices of the wall";
}

}  // namespace

std::string measuredHow(const CapSettings& settings) {
    switch (settings.mode) {
        case CapMode::None: return "";
        case CapMode::LargeProbe:
            // The 0.1 in this text is half of OUTSIDE_GRID, written out by hand; a change to that
            // constant has to be made here too.
            return "the run's counted free points that a ball of radius " + fixed(settings.largeProbe, 2) +
                   " coming from far away does not cover (its centres on a grid of twice the step, or of the step above 0.1), "
                   "joined to the guests; "
                   "points x step^3";
        case CapMode::Windows:
            return "the run's counted free points joined to the guests without crossing a window's cap (the disc through "
                   "its narrowest point out to its rim atoms' centres); points x step^3";
    }
    return "";
}

CapOutcome capRun(const report::CountedPoints& counted, const std::vector<report::Status>& exact, const CapSettings& settings,
                  double probe, const std::string& file, const RegionsSettled& settled) {
    CapOutcome out;
    out.views.resize(counted.views.size());
    // A view without an exact status stays NotCounted and is therefore never judged; surplus
    // statuses are ignored.
    for (size_t v = 0; v < exact.size() && v < out.views.size(); ++v) out.views[v].status = exact[v];
    if (settings.mode == CapMode::None || counted.views.empty()) return out;
    bool needed = false;
    for (report::Status s : exact)
        needed = needed || s == report::Status::Escaped || s == report::Status::OpenHost || s == report::Status::FixedBox;
    // Both early returns leave `applied` false and the copied statuses untouched, and `settled` is
    // not called.
    if (!needed) return out;

    // The host atoms at their van der Waals radii (the run's less the probe).
    std::vector<Ball> balls;
    // Guests and skipped atoms get no ball, so ball and atom numbers drift apart: host, guest,
    // host gives {0, 2}, and ball 1 is atom 2.
    std::vector<int> atomOf;
    std::vector<Point> guests;
    for (size_t a = 0; a < counted.atoms.size(); ++a) {
        const report::CountedAtom& atom = counted.atoms[a];
        const Point p{atom.xyz[0], atom.xyz[1], atom.xyz[2]};
        if (atom.guest) {
            guests.push_back(p);
            continue;
        }
        if (atom.radius - probe <= 0) continue;
        balls.push_back({p, atom.radius - probe});
        atomOf.push_back(static_cast<int>(a));
    }
    if (balls.size() < 2)
        throw companion::Failure("a host of " + std::to_string(balls.size()) +
                                     " atom" + (balls.size() == 1 ? "" : "s") +
                                     " closes no cavity, with or without a cap; give the whole host", file);
    const BallIndex index(balls);
    // The views to judge again are filled at once, one a thread; then judged in order.
    std::vector<size_t> judged;
    for (size_t v = 0; v < counted.views.size(); ++v) {
        const report::Status s = out.views[v].status;
        if (s != report::Status::Enclosed && s != report::Status::NotCounted && s != report::Status::NotReached) judged.push_back(v);
    }
    // Sized before the threads start, so that each one writes its own element and no lock is
    // needed.
    std::vector<CappedView> fills(counted.views.size());
    auto fillViews = [&](const std::vector<Window>& windows, const Outside* outside, const BasinGrid* basins, const BallIndex* near) {
        std::vector<std::future<void>> running;
        for (size_t v : judged)
            running.push_back(std::async(std::launch::async, [&, v] {
                fills[v] = capView(counted.views[v], counted.atoms, windows, outside, basins, near);
            }));
        for (std::future<void>& f : running) f.get();
    };
    // The large probe's fill needs no window: the outside, the fills and
    // the views' verdicts are made while the windows are sought.
    std::shared_ptr<Outside> outside;
    // Declared after the locals its task refers to: should the window search throw, this future's
    // destructor waits for the task before they are destroyed.
    std::future<void> probeFills;
    if (settings.mode == CapMode::LargeProbe) {
        const report::CountedView& first = counted.views.front();
        // Its centres on a grid of twice the step, or of the step itself where twice it would exceed 0.2.
        const double spacing = 2 * first.step <= OUTSIDE_GRID ? 2 * first.step : first.step;
        const Point anchor = modelPoint(first, 0, 0, 0);
        // `spacing` and `anchor` are copied since their block ends while the task runs. Until the
        // future is read, `out.views` and `outside` belong to the task, and the calling thread may
        // write only other members of `out`.
        probeFills = std::async(std::launch::async, [&, spacing, anchor] {
            outside = std::make_shared<Outside>(index, settings.largeProbe, spacing, anchor);
            fillViews({}, outside.get(), nullptr, nullptr);
            for (size_t v = 0; v < out.views.size(); ++v) settleProbeView(out.views[v], fills[v], settings, file);
            if (settled) settled(out.views, outside.get(), spacing);
        });
    }
    const WindowSearch search = findWindows(index, probe, guests);
    out.includedSphere = 2 * search.peakClearance;
    out.windows = search.windows;
    // The search numbers rim atoms by ball; callers expect the run's atom indices.
    for (Window& w : out.windows)
        for (int& r : w.rim) r = atomOf[static_cast<size_t>(r)];
    out.applied = true;
    out.how = measuredHow(settings);
    if (probeFills.valid()) {
        // Waits for the verdicts and rethrows a failure from the task; only after it may the views
        // be read here.
        probeFills.get();
        out.outside = outside;
        const double step = counted.views.front().step;
        // Has to repeat the rule the task's grid was built with: a step of 0.08 gives 0.16, while
        // 0.15 stays 0.15 because 0.3 exceeds 0.2.
        out.outsideSpacing = 2 * step <= OUTSIDE_GRID ? 2 * step : step;
        // The windows the outside closes: those on the capped region's rim.
        for (CappedViewOutcome& o : out.views)
            if (o.status == report::Status::Capped && o.windows.empty())
                for (size_t w = 0; w < out.windows.size(); ++w) o.windows.push_back(static_cast<int>(w));
        return out;
    }
    // Passing the basins and the index turns on capView's crevice rule, which the large probe's
    // fill goes without.
    if (search.seeded && !search.joinsOutside) fillViews(out.windows, nullptr, search.basins.get(), &index);
    for (size_t v = 0; v < out.views.size(); ++v) settleWindowsView(out.views[v], fills[v], search, out.windows);
    // Here the call comes on the caller's own thread, with the views' `windows` lists already
    // filled.
    if (settled) settled(out.views, nullptr, 0);
    return out;
}

}  // namespace hosts
