#include "report/convergence.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace report {

namespace {

double richardson(double hCoarse, double vCoarse, double hFine, double vFine, double p) {
    return vFine + (vFine - vCoarse) / (std::pow(hCoarse / hFine, p) - 1);
}

// The p with (v1 − v2) / (v2 − v3) = (h1^p − h2^p) / (h2^p − h3^p), by bisection on [0.5, 4].
bool fitOrder(const ConvergenceRow& a, const ConvergenceRow& b, const ConvergenceRow& c, double* p) {
    double d12 = a.volume - b.volume, d23 = b.volume - c.volume;
    if (d23 == 0 || d12 / d23 <= 0) return false;
    double target = d12 / d23;
    auto ratio = [&](double q) {
        return (std::pow(a.step, q) - std::pow(b.step, q)) / (std::pow(b.step, q) - std::pow(c.step, q));
    };
    double lo = 0.5, hi = 4.0;
    double fLo = ratio(lo) - target, fHi = ratio(hi) - target;
    if (fLo * fHi > 0) return false;
    for (int n = 0; n < 100; ++n) {
        double mid = 0.5 * (lo + hi), fMid = ratio(mid) - target;
        if ((fMid < 0) == (fLo < 0)) lo = mid, fLo = fMid;
        else hi = mid;
    }
    *p = 0.5 * (lo + hi);
    return true;
}

}  // namespace

Convergence convergence(std::vector<StepResult> results) {
    Convergence c;
    std::sort(results.begin(), results.end(), [](const StepResult& a, const StepResult& b) { return a.step > b.step; });
    const ConvergenceRow* previous = nullptr;
    for (const StepResult& r : results) {
        ConvergenceRow row;
        row.step = r.step, row.volume = r.volume, row.status = r.status;
        row.used = isCavity(r.status) && r.step > 0 && std::isfinite(r.volume);
        c.rows.push_back(row);
    }
    std::vector<const ConvergenceRow*> used;
    for (ConvergenceRow& row : c.rows) {
        if (!row.used) continue;
        if (previous) row.difference = row.volume - previous->volume, row.hasDifference = true;
        previous = &row;
        used.push_back(&row);
    }
    // Equal steps would divide by zero: keep the first of each.
    used.erase(std::unique(used.begin(), used.end(), [](const ConvergenceRow* a, const ConvergenceRow* b) { return a->step == b->step; }),
               used.end());
    if (used.empty()) {
        c.note = "no step gave an enclosed cavity";
        return c;
    }
    const ConvergenceRow& fine = *used.back();
    if (used.size() == 1) {
        c.value = fine.volume;
        c.note = "one enclosed step: no extrapolation";
        return c;
    }
    const ConvergenceRow& mid = *used[used.size() - 2];
    if (used.size() >= 3) c.orderFitted = fitOrder(*used[used.size() - 3], mid, fine, &c.order);
    c.value = richardson(mid.step, mid.volume, fine.step, fine.volume, c.order);
    c.error = std::fabs(c.value - fine.volume);
    if (used.size() >= 3) {
        const ConvergenceRow& coarse = *used[used.size() - 3];
        double before = richardson(coarse.step, coarse.volume, mid.step, mid.volume, c.order);
        c.error = std::fabs(c.value - before);
    }
    c.extrapolated = true;
    c.note = c.orderFitted ? "order fitted from the three finest enclosed steps" : "order 2 assumed";
    return c;
}

std::string convergenceTable(const Convergence& c) {
    std::string out = "    step      volume  difference  status\n";
    char line[160];
    for (const ConvergenceRow& r : c.rows) {
        char diff[32] = "";
        if (r.hasDifference) std::snprintf(diff, sizeof diff, "%+11.3f", r.difference);
        std::snprintf(line, sizeof line, "%8.4f  %10.3f  %11s  %s%s\n", r.step, r.volume, diff, statusName(r.status),
                      r.used ? "" : " (left out)");
        out += line;
    }
    if (c.extrapolated) {
        std::snprintf(line, sizeof line, "  step 0  %10.3f  +- %.3f  (order %.2f, %s)\n", c.value, c.error, c.order, c.note.c_str());
    } else {
        std::snprintf(line, sizeof line, "  %s\n", c.note.c_str());
    }
    out += line;
    return out;
}

}  // namespace report
