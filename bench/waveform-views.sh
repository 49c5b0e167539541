#!/usr/bin/env bash
# Benchmark of the waveform views on a playing card (not part of `make test`).
#
#   bench/waveform-views.sh [BUILD_DIR]
#
# Runs `waveform-views-bench` offscreen at device pixel ratio 2: an AudioWaveformView 1280 x 120
# and a horizontal level meter over a cached 4,000-value stereo waveform, the play position
# stepped every 0.1 s as the show model publishes it, on the real 30 Hz frame clock for SECONDS;
# then, for SECONDS / 2, the meter alone with its file uncached and 8,000 other keys in the store.
#
# Targets, on the main thread's CPU time (wall times are printed beside them): paint per frame
# p99 <= 1 ms; one bitmap render per channel in the whole run; a full bitmap render (median of
# 10 fresh caches) <= 10 ms; the uncached meter's frame p99 <= 0.5 ms. Exits 1 when a target
# is missed.
#
# Environment: SECONDS_RUN (default 20), JOBS (build jobs, default: all cores). BUILD_DIR
# defaults to build-bench (shared with the other benchmarks), a Release build when new.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-bench}
jobs=${JOBS:-$(nproc)}
seconds=${SECONDS_RUN:-20}

# The bench program lives in the test tree, so the tests are switched on; a new folder becomes
# a Release build, an existing one keeps its build type.
echo "== building waveform-views-bench in $build"
configure=(-DVANTREL_BUILD_TESTS=ON)
[ -f "$build/CMakeCache.txt" ] || configure+=(-DCMAKE_BUILD_TYPE=Release)
cmake -S "$root" -B "$build" "${configure[@]}" >/dev/null
cmake --build "$build" -j "$jobs" --target waveform-views-bench >/dev/null
build_type=$(grep -s '^CMAKE_BUILD_TYPE:' "$build/CMakeCache.txt" | cut -d= -f2 || true)
[ "$build_type" = Release ] || echo "note: $build is a '${build_type:-unknown}' build, not Release" >&2

echo "== running for ${seconds} s, then $((seconds / 2)) s uncached"
QT_QPA_PLATFORM=offscreen QT_SCALE_FACTOR=2 \
    "$build/tests/vantrel/cueviews/waveform-views-bench" "$seconds" 2> >(grep -v -e propagateSizeHints -e XDG_RUNTIME_DIR >&2)
