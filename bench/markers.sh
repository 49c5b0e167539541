#!/usr/bin/env bash
# Benchmark of the location-memory window with a long list (not part of `make test`).
#
#   bench/markers.sh [BUILD_DIR]
#
# Offscreen, the show model and the location-memory window as vantrel builds them: an empty
# window (the memory baseline), then 20,000 markers imported from a file while it is open, a
# new window opened over them, and a cue playing for 30 s (the model publishes the playing cue
# ten times a second), then the window's width in 20 steps, then a marker whose cue name is
# 8 MB imported. Targets: opening the window <= 1 s, every published change <= 8 ms of
# main-thread CPU time (repaint included), resident memory <= 64 MB above the empty window,
# each width step <= 16 ms (layout and repaint), a repaint of the 8 MB name's row p99 <= 1 ms.
# Also reports the import, one added marker and one row dragged over another.
#
# COUNT and SECONDS_PLAYING change the list's length and the playing time. Runs on core 0, or on the
# cores the script was pinned to (taskset -c 2 bench/markers.sh). Exits 1 when a target is
# missed. Runs markers-bench, which lives in the test tree and is built here on demand
# (BENCH_SKIP_BUILD=1 uses what is built); BUILD_DIR defaults to build-bench (shared with the
# other benches), a Release build when new.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-bench}
# shellcheck source=bench/common.sh
source "$root/bench/common.sh"
bench_build --tests "$build" markers-bench

pin=()
if command -v taskset >/dev/null; then
    if [ "$(nproc)" -lt "$(nproc --all)" ]; then
        allowed=$(taskset -cp $$ | sed 's/.*: //')
        pin=(taskset -c "${allowed%%[-,]*}")
    else
        pin=(taskset -c 0)
    fi
fi

echo "== ${COUNT:-20000} markers, the window open, a cue playing ${SECONDS_PLAYING:-30} s"
QT_QPA_PLATFORM=offscreen "${pin[@]}" "$build/tests/vantrel/operator/markers-bench" \
    "${COUNT:-20000}" "${SECONDS_PLAYING:-30}"
