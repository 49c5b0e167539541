#!/usr/bin/env bash
# Benchmark of the waveform decoder (not part of `make test`).
#
#   bench/waveform.sh [BUILD_DIR]
#
# Makes 60-minute (and, for the memory comparison, 5-minute) 48 kHz stereo WAV, FLAC, MP3 and AAC
# files in a temporary folder, then decodes each with `waveform-dump` and, in the same run, with
# FFmpeg's own single-threaded decode (`ffmpeg -threads 1 -v error -i FILE -f null -`), the floor
# for a decoder built on FFmpeg. Each pair runs REPEAT times (default 3); the best time counts.
# Peak memory comes from /usr/bin/time -v, measured against waveform-dump's size on a tiny file.
#
# Targets: compressed files within 1.2x FFmpeg's time, WAV within 0.7x; peak memory at most 64 MB
# above the idle size, the same for 5 and 60 minutes. Exits 1 when a target is missed.
#
# Environment: MINUTES (default 60), REPEAT (default 3), KEEP=1 keeps the files.
# BUILD_DIR defaults to build-bench (shared with bench/web-status.sh), a Release build when new.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-bench}
minutes=${MINUTES:-60}
repeat=${REPEAT:-3}

for tool in ffmpeg /usr/bin/time; do
    if ! command -v "$tool" >/dev/null; then
        echo "missing $tool (Debian packages: ffmpeg, time)" >&2
        exit 2
    fi
done

# Built each run (a no-op when up to date), whatever configured the folder before: a new
# folder becomes a Release build, an existing one keeps its build type and options.
dump=$build/tools/waveform-dump/waveform-dump
echo "== building waveform-dump in $build"
configure=()
[ -f "$build/CMakeCache.txt" ] || configure=(-DCMAKE_BUILD_TYPE=Release)
cmake -S "$root" -B "$build" "${configure[@]}" >/dev/null
cmake --build "$build" -j "$(nproc)" --target waveform-dump >/dev/null
build_type=$(grep -s '^CMAKE_BUILD_TYPE:' "$build/CMakeCache.txt" | cut -d= -f2 || true)
[ "$build_type" = Release ] || echo "note: $build is a '${build_type:-unknown}' build, not Release" >&2

work=$(mktemp -d "${TMPDIR:-/tmp}/waveform-bench.XXXXXX")
if [ "${KEEP:-0}" = 1 ]; then
    echo "files kept in $work"
else
    trap 'rm -rf "$work"' EXIT
fi

echo "== making ${minutes}-minute and 5-minute 48 kHz stereo files in $work"
# One minute of music-like sound (pink noise left, a tone right), looped to length.
ffmpeg -v error -y -f lavfi -i "anoisesrc=c=pink:r=48000:a=0.25:d=60" \
    -f lavfi -i "sine=f=330:r=48000:d=60" \
    -filter_complex "[0][1]amerge=inputs=2,volume=0.8" -c:a pcm_s16le "$work/minute.wav"
ffmpeg -v error -y -f lavfi -i "sine=f=440:r=48000:d=0.1" -ac 2 "$work/tiny.wav"

make_files() { # length-in-minutes
    local length=$1 base=$work/m$1
    ffmpeg -v error -y -stream_loop $((length - 1)) -i "$work/minute.wav" -c copy "$base.wav"
    ffmpeg -v error -y -i "$base.wav" -c:a flac "$base.flac" &
    ffmpeg -v error -y -i "$base.wav" -c:a libmp3lame -b:a 192k "$base.mp3" &
    ffmpeg -v error -y -i "$base.wav" -c:a aac -b:a 192k "$base.m4a" &
    wait
}
make_files 5
make_files "$minutes"

# Runs a command REPEAT times; prints "best-wall-seconds best-cpu-seconds peak-rss-kb".
measure() {
    local best_wall= best_cpu= peak=0 out=$work/time.txt
    for _ in $(seq "$repeat"); do
        /usr/bin/time -v -o "$out" "$@" >/dev/null
        local wall cpu rss
        wall=$(awk -F': ' '/Elapsed \(wall clock\)/ {
            n = split($2, p, ":"); s = 0; for (i = 1; i <= n; i++) s = s * 60 + p[i]; print s }' "$out")
        cpu=$(awk -F': ' '/User time/ {u = $2} /System time/ {s = $2} END {print u + s}' "$out")
        rss=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$out")
        if [ -z "$best_wall" ] || awk -v a="$wall" -v b="$best_wall" 'BEGIN {exit !(a < b)}'; then
            best_wall=$wall
        fi
        if [ -z "$best_cpu" ] || awk -v a="$cpu" -v b="$best_cpu" 'BEGIN {exit !(a < b)}'; then
            best_cpu=$cpu
        fi
        [ "$rss" -gt "$peak" ] && peak=$rss
    done
    echo "$best_wall $best_cpu $peak"
}

read -r _ _ idle_kb < <(measure "$dump" "$work/tiny.wav")
echo "== waveform-dump idle size: $((idle_kb / 1024)) MB (a 0.1 s file)"
echo
printf '%-10s %9s %9s %7s %7s %9s %10s  %s\n' file dump_s ffmpeg_s ratio target peak_MB over_idle verdict
failed=0
declare -A rss_of
for length in 5 "$minutes"; do
    for ext in wav flac mp3 m4a; do
        file=$work/m$length.$ext
        read -r dump_wall dump_cpu dump_kb < <(measure "$dump" "$file")
        read -r ff_wall ff_cpu _ < <(measure ffmpeg -threads 1 -v error -i "$file" -f null -)
        rss_of[$length.$ext]=$dump_kb
        target=1.2
        [ "$ext" = wav ] && target=0.7
        ratio=$(awk -v a="$dump_wall" -v b="$ff_wall" 'BEGIN {printf "%.2f", (b > 0 ? a / b : 0)}')
        over_mb=$(( (dump_kb - idle_kb) / 1024 ))
        verdict=ok
        if awk -v r="$ratio" -v t="$target" 'BEGIN {exit !(r > t)}'; then verdict=SLOW; failed=1; fi
        if [ "$over_mb" -gt 64 ]; then verdict="$verdict MEMORY"; failed=1; fi
        printf '%-10s %9s %9s %7s %7s %9s %10s  %s   (cpu %s s / %s s)\n' "m$length.$ext" "$dump_wall" \
            "$ff_wall" "$ratio" "$target" "$((dump_kb / 1024))" "$over_mb" "$verdict" "$dump_cpu" "$ff_cpu"
    done
done

echo
echo "== peak memory, 5 minutes against $minutes minutes"
for ext in wav flac mp3 m4a; do
    short=${rss_of[5.$ext]} long=${rss_of[$minutes.$ext]}
    diff_mb=$(( (long - short) / 1024 ))
    verdict=ok
    # "The same" allows a few MB of allocator noise.
    if [ "${diff_mb#-}" -gt 4 ]; then verdict=GROWS; failed=1; fi
    printf '%-5s %6s MB %6s MB  %s\n' "$ext" "$((short / 1024))" "$((long / 1024))" "$verdict"
done
exit $failed
