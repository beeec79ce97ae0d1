#!/bin/sh
# The cost of a cap: a windowed cage of about 300 atoms (a shell of carbon
# atoms, radius 7.5, with two round holes), from its XYZ file to its capped
# volume and windows by ovira-prep --run at step 0.1, against the exact
# program alone on the same prepared folder (its ovira.cnt and ovira.dat).
# Prints both times, their ratio and ovira-prep's peak memory.
#   hosts/bench/caps_bench.sh build
set -eu
BUILD=${1:-build}
PREP=$(cd "$BUILD" && pwd)/prep/ovira-prep
OVIRA=$(cd "$BUILD" && pwd)/ovira
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
cd "$WORK"
/usr/bin/python3 - <<'PY'
import math
R, spacing, n = 7.5, 1.42, 4000
points = []
for i in range(n):
    y = 1 - 2 * (i + 0.5) / n; s = math.sqrt(1 - y * y); phi = i * 2.399963229728653
    p = (R * s * math.cos(phi), R * s * math.sin(phi), R * y)
    if abs(p[2]) > 6.9: continue  # two holes about 5.8 across at the poles
    if all(math.dist(p, q) >= spacing for q in points): points.append(p)
open("cage.xyz", "w").write("%d\nwindowed cage\n" % len(points) + "".join("C %.5f %.5f %.5f\n" % p for p in points))
print("atoms:", len(points))
PY
best() {  # the least of five runs: seconds (to the millisecond) and the largest peak KB of "$@"
    b=""; m=0
    for k in 1 2 3 4 5; do
        t0=$(date +%s%N)
        /usr/bin/time -f "%M" -o t.txt "$@" > out.txt 2> err.txt || true
        t1=$(date +%s%N)
        s=$(echo "scale=3; ($t1 - $t0) / 1000000000" | bc)
        read -r kb < t.txt
        if [ -z "$b" ] || [ "$(echo "$s < $b" | bc)" = 1 ]; then b=$s; fi
        if [ "$kb" -gt "$m" ]; then m=$kb; fi
    done
    echo "$b $m"
}
set -- $(best "$PREP" cage.xyz --guest-at 0,0,0 --step 0.1 --min-step 0.1 --run --force -o capped)
CAPPED=$1 MEM=$2
grep "^volume\|^largest\|^window 1:" out.txt || true
cp capped/ovira.cnt capped/ovira.dat . 
set -- $(best "$OVIRA")
EXACT=$1
echo "capped run (file to capped volume and windows): $CAPPED s, peak $(echo "$MEM / 1024" | bc) MiB"
echo "exact run on the same prepared folder: $EXACT s"
echo "ratio: $(echo "scale=2; $CAPPED / $EXACT" | bc)"
