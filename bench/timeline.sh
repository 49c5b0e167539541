#!/usr/bin/env bash
# Benchmarks of the timeline window (not part of `make test`).
#
#   bench/timeline.sh [BUILD_DIR] [PHASE...]
#
# Phases (all by default):
#   layout  one layout pass over 2,000 timeline cues, half without a duration, with 20 playing
#           cues (ids in another letter case, some known by number only) and a mic-plot list as
#           long as the cue list, run on one core. Targets: median <= 0.5 ms; time(2,000) /
#           time(200), 20 playing in both, <= 12.
#   lane    the waveform lane's wait pass: the store filled to 8,000 keys by uploads, a lane of
#           1,000 files that exist nowhere, one pass at a time on the main thread, each after
#           another waveform arrived (it looks every file up and notes it as needed). Target: p95
#           of 50 passes <= 20 ms (a tenth of the lane's 200 ms period). Passes over an
#           unchanged cache (they only note the files again) are timed too.
#   window  the show model, the waveform store and the timeline window as vantrel builds them,
#           offscreen at 1600 x 900, following qlab-sim (its own process, on loopback, UDP and
#           TCP) through a generated workspace of 2,000 cues in groups of 100 with 300 flags,
#           300 text marks and every track shown, while a cue plays for 60 s; then 200 cues for
#           20 s; then the 2,000 cues in one flat list (as bench/generated-workspace.py writes
#           them) for 20 s. Targets: paint per repaint p99 <= 8 ms; CPU <= 15 % of one core;
#           median paint(2,000) / paint(200) <= 2; crawl (startTimelineScan until
#           timelineLoading is false) <= 3 s, grouped and flat; resident memory with the window
#           loaded <= 150 MB. Each show's line also says how many datagrams the stand-in's UDP
#           socket dropped (a full receive buffer). Last, 5,000 cues in one flat list for 20 s
#           (the flat run itself when FLAT_CUES is 5000): CPU while the cue plays, against the
#           200-cue show's, <= 1.3.
#
# DROP_RATE (0 to 1, default 0) makes the window phase's stand-in lose that share of its UDP
# replies, as a busy network would; FLAT_CUES (default 2000) sets the length of the flat list.
# The window phase runs on cores 0 and 1, or on the cores the script was pinned to
# (taskset -c 2,3 bench/timeline.sh).
#
# Exits 1 when a target is missed. Runs timeline-bench, which lives in the test tree and is
# built here on demand (BENCH_SKIP_BUILD=1 uses what is built); BUILD_DIR defaults to
# build-bench (shared with the other benches), a Release build when new. The window phase also
# prints each widget's paint events per second, their mean time and painted area.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-bench}
shift || true
phases=("$@")
[ ${#phases[@]} -gt 0 ] || phases=(layout lane window)

# shellcheck source=bench/common.sh
source "$root/bench/common.sh"
bench_build --tests "$build" timeline-bench qlab-sim

bench=$build/tests/vantrel/timeline/timeline-bench
# Cores 0 and 1 unless the caller pinned the bench itself (taskset -c 2,3 bench/timeline.sh):
# then its cores, so benches on other cores neither disturb it nor are disturbed.
one_core=()
two_cores=()
if command -v taskset >/dev/null; then
    if [ "$(nproc)" -lt "$(nproc --all)" ]; then
        allowed=$(taskset -cp $$ | sed 's/.*: //')
        one_core=(taskset -c "${allowed%%[-,]*}")
    else
        one_core=(taskset -c 0)
        two_cores=(taskset -c 0,1)
    fi
fi

status=0
for phase in "${phases[@]}"; do
    echo "== $phase"
    if [ "$phase" = window ]; then
        # The window, its model and the stand-in share two cores.
        QT_QPA_PLATFORM=offscreen "${two_cores[@]}" "$bench" window \
            "$build/tools/qlab-sim/qlab-sim" "${DROP_RATE:-0}" "${FLAT_CUES:-2000}" || status=1
    else
        QT_QPA_PLATFORM=offscreen "${one_core[@]}" "$bench" "$phase" || status=1
    fi
done
exit $status
