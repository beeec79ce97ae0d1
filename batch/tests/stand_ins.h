// Stand-ins for ovira-prep and ovira-report that the driver tests run in
// place of the real programs: each structure file says what they do.
#pragma once

#include <string>
#include <vector>

#include "support.h"

namespace batchtest {

// Stand-ins with the command lines of ovira-prep and ovira-report. The
// structure file says what to do: "ok VOLUME", "open VOLUME" (ovira-report
// exits 3), "pocket VOLUME DENT" (as open, the result a pocket whose dent
// holds DENT), "fail", "hang" (runs until killed; makes a scratch folder in
// TMPDIR and a staging folder beside its run folder as ovira-prep does,
// their paths in FILE.scratch and FILE.staging, writes the pid of a child
// it started to FILE.child, then FILE.started), "usage" (exit 2).
const char* const standInPrep = R"SH(#!/bin/sh
structure=$1; shift
echo "$structure $*" >>"$(dirname "$0")/prep-calls.log"
echo "${OVIRA_THREADS:-unset}" >>"$(dirname "$0")/prep-threads.log"
out=
while [ $# -gt 0 ]; do [ "$1" = -o ] && out=$2; shift; done
read -r what volume dent <"$structure" || what=empty
case $what in
  ok|open|pocket) ;;
  fail) echo "ovira-prep: $structure:1: error: not a structure file; give a CIF, PDB or XYZ file" >&2; exit 1 ;;
  usage) echo "ovira-prep: error: --step: 0 is not a step" >&2; exit 2 ;;
  hang) scratch=$(mktemp -d) && echo "$scratch" >"$structure.scratch"
        staging=$(mktemp -d "$(dirname "$out")/.run.tmp-XXXXXX") && echo "$staging" >"$structure.staging"
        sleep 1000 & echo $! >"$structure.child"; echo $$ >"$structure.self"; touch "$structure.started"; wait; exit 1 ;;
  *) echo "ovira-prep: $structure: error: empty file" >&2; exit 1 ;;
esac
rm -rf "$out.new" && mkdir -p "$out.new" || exit 1
printf '{"settings":{"title":"%s","step":0.1},"guests":{"largest_empty_spheres":[{"diameter":4.5}]},"cropping":{"left_out":0}}\n' "$(basename "$structure")" >"$out.new/prep.json" || exit 1
echo "$what $volume $dent" >"$out.new/volume" || exit 1
rm -rf "$out" && mv "$out.new" "$out"
[ "$what" = open ] || [ "$what" = pocket ] && exit 3  # ran, but no cavity
exit 0
)SH";
const char* const standInReport = R"SH(#!/bin/sh
read -r what volume dent <"$1/volume"
status=enclosed; warnings='[]'; cavity=true; accessible=$volume; surface=41.5
[ "$what" = open ] && status=escaped && cavity=false && accessible=null && surface=null && warnings='["view 1: the range, grown","view 3: open"]'
[ "$what" = pocket ] && status=pocket && cavity=false && accessible=$dent && surface=null
result=$(printf '{"status":"%s","cavity":%s,"accessible_volume":%s,"occupiable_volume":%s,"probe":0,"cap":"none","windows":[]}' \
  "$status" "$cavity" "$accessible" "$accessible")
printf '{"title":"%s","log_volume":%s,"result":%s,"views":[{"view":1,"volume":%s,"status":"%s"},{"view":3,"volume":%s,"status":"%s"}],"surface_area":%s,"outlined_atoms":[1,2,3],"warnings":%s}\n' \
  "$(basename "$1")" "$volume" "$result" "$volume" "$status" "$volume" "$status" "$surface" "$warnings" >"$1/ovira.json.new" && mv "$1/ovira.json.new" "$1/ovira.json" || exit 1
[ "$what" = open ] || [ "$what" = pocket ] && exit 3
exit 0
)SH";

struct StandIns {
    TempDir dir;
    std::string prep = dir / "bin/ovira-prep", report = dir / "bin/ovira-report";
    StandIns() {
        writeFile(prep, standInPrep, true);
        writeFile(report, standInReport, true);
    }
    std::string structure(const std::string& name, const std::string& content) {
        writeFile(dir / name, content + "\n");
        return dir / name;
    }
    std::vector<std::string> batch(std::vector<std::string> args) {
        std::vector<std::string> argv = {OVIRA_BATCH_BINARY, "--prep", prep, "--report", report};
        argv.insert(argv.end(), args.begin(), args.end());
        return argv;
    }
    std::vector<std::string> prepCallLines() { return lines(readFile(dir / "bin/prep-calls.log")); }
    int prepCalls() { return static_cast<int>(prepCallLines().size()); }
};

}  // namespace batchtest
