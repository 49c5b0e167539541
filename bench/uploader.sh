#!/usr/bin/env bash
# Benchmark of the uploader's encode-and-send path (not part of `make test`).
#
#   bench/uploader.sh [BUILD_DIR]
#
# Makes 50 audio files (WAV, FLAC, MP3 and AAC; 1 to 10 minutes, 48 kHz stereo), starts
# `vantrel` offscreen with its web service on a free loopback port, and runs `uploader-bench`,
# which encodes the files on N threads (N = min(4, cores)) and sends them in one batch with the
# uploader's sender, then reads the Vantrel's inventory. In the same run FFmpeg's own
# single-threaded decode (`ffmpeg -threads 1 -v error -i FILE -f null -`) times each file.
#
# Targets: the bench's wall time at most 1.3 x (sum of FFmpeg's times / N); its peak memory
# (/usr/bin/time -v) at most 64 MB above its peak on one 0.1 s file; the inventory lists all
# 50 files.
#
# Then the scale phase: the real `vantrel-uploader`, offscreen, reads the generated 2,000-cue
# workspace (bench/generated-workspace.py) from a qlab-sim over OSC; its 1,600 audio cues point
# at hard links of one 10-s WAV, so every path is a file of its own. It sends to a new vantrel
# following the same qlab-sim (its address stored in the uploader's settings). Targets: the
# Vantrel's inventory lists all 1,600 files within 60 s of the uploader's start (files, not the
# inventory's names: Vantrel lists a name for each path form it stores); the uploader's main
# thread never goes more than 100 ms without serving its event loop (measured inside the
# program: VANTREL_UPLOADER_STALL_STATS, over the whole run, start-up included); its resident
# memory (VmRSS, read every 0.2 s, and VmHWM at the end) at most 150 MB. The uploader runs on
# for SCALE_AFTER seconds (default 15) after the inventory is complete, so its next watch steps
# are measured too. SCALE=0 leaves the phase out.
#
# Exits 1 when a target is missed.
#
# Environment: JOBS (build jobs, default: all cores), KEEP=1 keeps the files,
# BENCH_SKIP_BUILD=1 uses what is built already, SCALE_ONLY=1 runs the scale phase alone. BUILD_DIR
# defaults to build-bench (shared with the other benchmarks), a Release build when new.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-bench}
jobs=${JOBS:-$(nproc)}
count=50

for tool in ffmpeg /usr/bin/time curl python3; do
    if ! command -v "$tool" >/dev/null; then
        echo "missing $tool (Debian packages: ffmpeg, time, curl, python3)" >&2
        exit 2
    fi
done

# The bench program lives in the test tree, so the tests are switched on; a new folder becomes
# a Release build, an existing one keeps its build type.
echo "== building vantrel and uploader-bench in $build"
configure=(-DVANTREL_BUILD_TESTS=ON)
[ -f "$build/CMakeCache.txt" ] || configure+=(-DCMAKE_BUILD_TYPE=Release)
if [ "${BENCH_SKIP_BUILD:-0}" != 1 ]; then
    cmake -S "$root" -B "$build" "${configure[@]}" >/dev/null
    cmake --build "$build" -j "$jobs" --target vantrel uploader-bench vantrel-uploader qlab-sim >/dev/null
fi
build_type=$(grep -s '^CMAKE_BUILD_TYPE:' "$build/CMakeCache.txt" | cut -d= -f2 || true)
[ "$build_type" = Release ] || echo "note: $build is a '${build_type:-unknown}' build, not Release" >&2
bench_bin=$build/tests/uploader/uploader-bench
vantrel_bin=$build/src/vantrel/app/vantrel

work=$(mktemp -d "${TMPDIR:-/tmp}/uploader-bench.XXXXXX")
vantrel_pid=
pids=()
cleanup() {
    set +e
    [ -n "$vantrel_pid" ] && kill "$vantrel_pid" 2>/dev/null && wait "$vantrel_pid" 2>/dev/null
    for pid in "${pids[@]}"; do
        kill "$pid" 2>/dev/null
    done
    wait 2>/dev/null
    if [ "${KEEP:-0}" = 1 ]; then echo "files kept in $work"; else rm -rf "$work"; fi
}
trap cleanup EXIT

failed=0
if [ "${SCALE_ONLY:-0}" != 1 ]; then
    echo "== making $count files of 1 to 10 minutes in $work"
    # One minute of music-like sound (pink noise left, a tone right), looped to ten.
    ffmpeg -v error -y -f lavfi -i "anoisesrc=c=pink:r=48000:a=0.25:d=60" \
        -f lavfi -i "sine=f=330:r=48000:d=60" \
        -filter_complex "[0][1]amerge=inputs=2,volume=0.8" -c:a pcm_s16le "$work/minute.wav"
    ffmpeg -v error -y -stream_loop 9 -i "$work/minute.wav" -c copy "$work/ten.wav"
    ffmpeg -v error -y -f lavfi -i "sine=f=440:r=48000:d=0.1" -ac 2 "$work/tiny.wav"
    files=()
    for i in $(seq 0 $((count - 1))); do
        minutes=$((1 + i % 10))
        case $((i % 4)) in
        0) file=$work/cue-$i.wav; codec=(-c:a pcm_s16le) ;;
        1) file=$work/cue-$i.flac; codec=(-c:a flac) ;;
        2) file=$work/cue-$i.mp3; codec=(-c:a libmp3lame -b:a 192k) ;;
        3) file=$work/cue-$i.m4a; codec=(-c:a aac -b:a 192k) ;;
        esac
        files+=("$file")
        ffmpeg -v error -y -t $((minutes * 60)) -i "$work/ten.wav" "${codec[@]}" "$file" &
        # A few encoders at a time.
        (( i % "$jobs" == "$jobs" - 1 )) && wait
    done
    wait
    rm -f "$work/ten.wav" "$work/minute.wav"

    threads=$(( $(nproc) < 4 ? $(nproc) : 4 ))
    port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
    printf '{"format":"vantrel-defaults","version":1,"values":{"httpServicePort":{"integer":"%s"}}}\n' \
        "$port" >"$work/defaults.json"
    echo "== starting vantrel offscreen, web service on 127.0.0.1:$port"
    QT_QPA_PLATFORM=offscreen VANTREL_DEFAULTS_FILE=$work/defaults.json XDG_CONFIG_HOME=$work \
        "$vantrel_bin" >"$work/vantrel.log" 2>&1 &
    vantrel_pid=$!
    for _ in $(seq 100); do
        curl -sf "http://127.0.0.1:$port/api/ready" >/dev/null 2>&1 && break
        sleep 0.1
    done
    curl -sf "http://127.0.0.1:$port/api/ready" >/dev/null || { echo "vantrel did not start:" >&2; cat "$work/vantrel.log" >&2; exit 1; }

    # Prints "wall-seconds peak-rss-kb" of a command; its output goes to the file given first.
    measure() { # output-file command...
        local output=$1 out=$work/time.txt
        shift
        /usr/bin/time -v -o "$out" "$@" >"$output"
        awk -F': ' '/Elapsed \(wall clock\)/ {
                n = split($2, p, ":"); s = 0; for (i = 1; i <= n; i++) s = s * 60 + p[i]; wall = s }
            /Maximum resident set size/ {rss = $2} END {print wall, rss}' "$out"
    }

    read -r _ idle_kb < <(measure "$work/idle.txt" "$bench_bin" --port "$port" --threads "$threads" "$work/tiny.wav")
    echo "== uploader-bench on one 0.1 s file: peak $((idle_kb / 1024)) MB"

    echo "== FFmpeg's single-threaded decode of each file"
    ffmpeg_total=0
    for file in "${files[@]}"; do
        read -r wall _ < <(measure /dev/null ffmpeg -threads 1 -v error -i "$file" -f null -)
        ffmpeg_total=$(awk -v a="$ffmpeg_total" -v b="$wall" 'BEGIN {print a + b}')
    done

    echo "== uploader-bench on $count files"
    read -r bench_wall bench_kb < <(measure "$work/bench.txt" "$bench_bin" --port "$port" --threads "$threads" "${files[@]}")
    cat "$work/bench.txt"

    budget=$(awk -v t="$ffmpeg_total" -v n="$threads" 'BEGIN {printf "%.2f", 1.3 * t / n}')
    ratio=$(awk -v a="$bench_wall" -v t="$ffmpeg_total" -v n="$threads" 'BEGIN {printf "%.2f", a / (t / n)}')
    over_mb=$(( (bench_kb - idle_kb) / 1024 ))
    listed=$(awk '/^inventory/ {print $2}' "$work/bench.txt")
    echo
    printf 'threads %s; ffmpeg %.2f s in all, %.2f s per thread\n' "$threads" "$ffmpeg_total" \
        "$(awk -v t="$ffmpeg_total" -v n="$threads" 'BEGIN {print t / n}')"
    verdict=ok
    if awk -v a="$bench_wall" -v b="$budget" 'BEGIN {exit !(a > b)}'; then verdict=SLOW; failed=1; fi
    printf 'wall   %8.2f s   target <= %s s (1.3 x)   ratio %s   %s\n' "$bench_wall" "$budget" "$ratio" "$verdict"
    verdict=ok
    if [ "$over_mb" -gt 64 ]; then verdict=MEMORY; failed=1; fi
    printf 'memory %8s MB  %s MB above the 0.1 s run (target <= 64)   %s\n' "$((bench_kb / 1024))" "$over_mb" "$verdict"
    verdict=ok
    if [ "${listed:-0}" != "$count" ]; then verdict=MISSING; failed=1; fi
    printf 'inventory lists %s of %s   %s\n' "${listed:-0}" "$count" "$verdict"

    [ "${SCALE:-1}" != 0 ] || exit $failed
    kill "$vantrel_pid" 2>/dev/null && wait "$vantrel_pid" 2>/dev/null
    vantrel_pid=
fi

echo
echo "== scale: the uploader on 2,000 cues, 1,600 audio files, from a qlab-sim"
source "$root/bench/common.sh"
source "$root/bench/vantrel-show.sh"
scale_after=${SCALE_AFTER:-15}
uploader_bin=$build/src/uploader/vantrel-uploader
python3 "$root/bench/generated-workspace.py" 2000 >"$work/generated.json"
show_workspace "$work/generated.json" one-file
show_start "$build" "$work/workspace.json"
audio_cues=$(find "$work/audio" -name '*.wav' | wc -l)
mkdir -p "$work/uploader"
printf '{"format":"vantrel-defaults","version":1,"values":{"uploaderHost":{"string":"127.0.0.1"},"uploaderPort":{"integer":"%s"}}}\n' \
    "$web_port" >"$work/uploader/defaults.json"
started=$(date +%s.%N)
env QT_QPA_PLATFORM=offscreen XDG_CONFIG_HOME="$work/uploader" XDG_RUNTIME_DIR="$work/uploader" \
    VANTREL_DEFAULTS_FILE="$work/uploader/defaults.json" VANTREL_QLAB_OSC="127.0.0.1:$sim_port" \
    VANTREL_UPLOADER_STALL_STATS="$work/stalls.txt" "$uploader_bin" >"$work/uploader.log" 2>&1 &
uploader_pid=$!
pids+=("$uploader_pid")
while kill -0 "$uploader_pid" 2>/dev/null; do
    awk '/^VmRSS:/ { printf "%.1f\n", $2 / 1024 }' "/proc/$uploader_pid/status" 2>/dev/null
    sleep 0.2
done >"$work/uploader-rss.txt" &
pids+=($!)

# The audio files whose names the inventory lists. The inventory holds a name for each path form
# Vantrel stores an upload under ("generated 1.wav" and "generated%201.wav"), so its own count of
# names is not a count of files.
find "$work/audio" -name '*.wav' -printf '%f\n' >"$work/audio-names.txt"
inventory_count() {
    curl -s --max-time 5 "http://127.0.0.1:$web_port/api/waveform/inventory" |
        python3 -c 'import json,sys
names = {line.rstrip("\n").lower() for line in open(sys.argv[1]) if line.strip()}
try: print(len(names & set(json.load(sys.stdin).get("files", {}))))
except Exception: print(0)' "$work/audio-names.txt"
}
listed=0
complete_after=
while true; do
    now=$(date +%s.%N)
    elapsed=$(awk -v a="$started" -v b="$now" 'BEGIN { printf "%.1f", b - a }')
    listed=$(inventory_count)
    if [ "$listed" -ge "$audio_cues" ]; then complete_after=$elapsed; break; fi
    awk -v e="$elapsed" 'BEGIN { exit !(e > 60) }' && break
    kill -0 "$uploader_pid" 2>/dev/null || { echo "the uploader ended:" >&2; cat "$work/uploader.log" >&2; break; }
    sleep 0.5
done
sleep "$scale_after"
peak_kb=$(awk '/^VmHWM:/ { print $2 }' "/proc/$uploader_pid/status" 2>/dev/null || echo 0)
kill -TERM "$uploader_pid" 2>/dev/null
for _ in $(seq 100); do
    kill -0 "$uploader_pid" 2>/dev/null || break
    sleep 0.1
done
show_stop
[ -s "$work/stalls.txt" ] || { echo "no stall times written" >&2; cat "$work/uploader.log" >&2; exit 1; }
read -r gaps longest p99 <<<"$(cut -d' ' -f1 "$work/stalls.txt" | sort -n | awk '{ v[NR] = $1 } END {
    i = int(NR * 0.99); if (i < 1) i = 1; printf "%d %.1f %.1f", NR, v[NR], v[i] }')"
rss_peak=$(sort -n "$work/uploader-rss.txt" | tail -1)
hwm_mb=$(awk -v k="${peak_kb:-0}" 'BEGIN { printf "%.1f", k / 1024 }')

echo "== scale results (load $(cut -d' ' -f1-3 /proc/loadavg))"
verdict=ok
if [ -z "$complete_after" ]; then verdict=MISSED; failed=1; fi
printf 'inventory lists %s of %s after %s s (target <= 60 s)   %s\n' "$listed" "$audio_cues" \
    "${complete_after:-60+}" "$verdict"
verdict=ok
if awk -v l="$longest" 'BEGIN { exit !(l > 100) }'; then verdict=STALL; failed=1; fi
printf 'main thread: longest gap %s ms, p99 %s ms over %s ticks of %s ms (target <= 100 ms)   %s\n' \
    "$longest" "$p99" "$gaps" 10 "$verdict"
verdict=ok
if awk -v r="${rss_peak:-0}" -v h="$hwm_mb" 'BEGIN { exit !(r > 150 || h > 150) }'; then verdict=MEMORY; failed=1; fi
printf 'memory: VmRSS peak %s MB, VmHWM %s MB (target <= 150 MB)   %s\n' "${rss_peak:-?}" "$hwm_mb" "$verdict"
exit $failed
