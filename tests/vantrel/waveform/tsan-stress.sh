#!/usr/bin/env bash
# Builds the waveform tests with ThreadSanitizer (in a build folder of their own) and runs the
# tests in which several threads use one store at once.
#   tests/vantrel/waveform/tsan-stress.sh [BUILD_DIR]
set -euo pipefail
root=$(cd "$(dirname "$0")/../../.." && pwd)
build=${1:-$root/build-waveform-tsan}

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVANTREL_SANITIZE=OFF \
    -DCMAKE_CXX_FLAGS="-fsanitize=thread -fno-omit-frame-pointer" \
    -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=thread" >/dev/null
cmake --build "$build" -j "$(nproc)" --target waveform_tests

TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 ${TSAN_OPTIONS:-}" QT_QPA_PLATFORM=offscreen \
    "$build/tests/vantrel/waveform/waveform_tests" \
    --gtest_filter='WaveformStress.*:WaveformPreloadTest.*:WaveformStoreUploads.*'
