#!/usr/bin/env bash
# Benchmark of the main window while a show plays (not part of `make test`).
#
#   bench/display.sh [BUILD_DIR]
#
# Runs the real vantrel (headless on the offscreen platform, or under Xvfb with XVFB=1) on a
# settings file of its own: the web service on a free port, QLab's port that of a qlab-sim
# playing a copy of tools/qlab-sim/demo-workspace.json whose files are WAVs made with ffmpeg,
# every animation on (PLAYING CUE border marquee, NEXT CUE border dots, waveforms, level meter),
# the main window 1280 x 800 (-qwindowgeometry). It connects with POST /api/connect, waits
# until vantrel says that its waveform preload has ended (VANTREL_PRELOAD_STATS; at most
# PRELOAD_LIMIT seconds, default 600), measures
# IDLE seconds (default 20) connected and idle, sends "go" to the stand-in and starts the
# stopwatch (POST /api/timer), and measures PLAYING seconds (default 30) while cues play. Then
# it plays, alone, a cue appended to the show for the purpose, then a group that starts eight
# audio cues at once, RUNNING seconds (default 10) each: the PLAYING CUE panel with its marquee
# border, meter and seven rows of other running cues.
#
# Last, the scale phase: a new vantrel, main window shown, follows a qlab-sim serving the
# generated 2,000-cue workspace (bench/generated-workspace.py: the timeline bench's show)
# whose 1,600 audio cues point at hard links of one 10-s WAV, so that every path is decoded and
# stored on its own; nothing plays. It prints how long the preload took from connecting (the
# walk of the cue tree, a dozen questions a tick, and the decoding of every file on the preload
# threads) and vantrel's CPU over it, then, once it has ended, measures the show at rest for
# SCALE seconds (default 60; 0 leaves the phase out). Resident memory is VmRSS of /proc, read
# every second from the start.
#
# CPU is the process's utime + stime from /proc; paint times come from the main windows' frame
# meter (VANTREL_FRAME_STATS). Targets: paint p99 <= 8 ms; CPU <= 15 % of one core while cues
# play and <= 2 % connected and idle; paint p99 with eight running cues <= 1.5 x paint p99 with
# one; with 2,000 cues, CPU <= 2 % of one core and resident memory <= 150 MB throughout. Exits 1
# when one is missed.
#
# Needs ffmpeg, curl, python3 and liblo-tools (oscsend), installed with apt-get when missing and
# the script runs as root; Xvfb for XVFB=1. BUILD_DIR defaults to build-bench (shared with the
# other benches), a Release build when new.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-bench}
preload_limit=${PRELOAD_LIMIT:-600}
idle_seconds=${IDLE:-20}
playing_seconds=${PLAYING:-30}
running_seconds=${RUNNING:-10}
scale_seconds=${SCALE:-60}

source "$root/bench/common.sh"
source "$root/bench/vantrel-show.sh"
bench_require ffmpeg:ffmpeg curl:curl python3:python3 oscsend:liblo-tools
bench_build "$build" vantrel qlab-sim

bench_work display-bench

# The demo workspace with every file a WAV of its own.
show_workspace "$root/tools/qlab-sim/demo-workspace.json"
python3 - "$work" <<'PY'
import json, subprocess, sys, os
work = sys.argv[1]
workspace = json.load(open(os.path.join(work, "workspace.json")))
# Two cues for the running-cue phases at the end of the main list: one audio cue ("90"), and a
# group ("91") that starts eight audio cues at once, so the PLAYING CUE panel shows the first
# one's card and seven rows.
def audio(number, name, seconds):
    path = os.path.join(work, f"bench-{number}.wav")
    subprocess.run(["ffmpeg", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                    f"anoisesrc=d={seconds}:c=pink:a=0.3", "-ac", "2", path], check=True)
    return {"number": number, "name": name, "type": "Audio", "fileTarget": path,
            "duration": seconds}
main_list = workspace["cueLists"][0]["cues"]
main_list.append(audio("90", "One running cue", 40))
main_list.append({"number": "91", "name": "Eight at once", "type": "Group", "groupMode": "all",
                  "cues": [audio(f"91.{i}", f"Layer {i}", 40 + i) for i in range(1, 9)]})
json.dump(workspace, open(os.path.join(work, "workspace.json"), "w"))
PY

show_start "$build" "$work/workspace.json"

show_connect
preload=$(show_preload "$preload_limit")
read -r files seconds cpu <<<"$preload"
echo "== preload: $files files in $seconds s from connecting, CPU $cpu % of a core"
echo "== connected and idle, ${idle_seconds} s"
idle_cpu=$(show_cpu "$idle_seconds")
show_go
sleep 1
echo "== playing, ${playing_seconds} s"
playing_cpu=$(show_cpu "$playing_seconds")

# The running-cue phases: one cue, then eight at once; repaints are told apart by the steady
# clock's time (the frame file's second column, CLOCK_MONOTONIC like Python's monotonic()).
play_alone() { # cue number, seconds; prints "start end" of the measured stretch
    oscsend 127.0.0.1 "$sim_port" /stop
    sleep 1
    oscsend 127.0.0.1 "$sim_port" "/playhead/$1"
    oscsend 127.0.0.1 "$sim_port" /go
    sleep 2
    local start end
    start=$(monotonic)
    sleep "$2"
    end=$(monotonic)
    echo "$start $end"
}
echo "== one running cue, ${running_seconds} s"
read -r one_start one_end <<<"$(play_alone 90 "$running_seconds")"
echo "== eight running cues, ${running_seconds} s"
read -r eight_start eight_end <<<"$(play_alone 91 "$running_seconds")"

show_stop
read -r frames p50 p99 <<<"$(paint_stats 0 1e300)"
read -r one_frames _ one_p99 <<<"$(paint_stats "$one_start" "$one_end")"
read -r eight_frames _ eight_p99 <<<"$(paint_stats "$eight_start" "$eight_end")"
[ "$one_frames" -gt 0 ] && [ "$eight_frames" -gt 0 ] ||
    { echo "no repaints while cues ran ($one_frames, $eight_frames)" >&2; exit 1; }
eight_limit=$(awk -v p="$one_p99" 'BEGIN { printf "%.3f", 1.5 * p }')

if [ "$scale_seconds" != 0 ]; then
    echo "== scale: 2,000 cues, 1,600 audio files, nothing playing: the preload, then ${scale_seconds} s at rest"
    python3 "$root/bench/generated-workspace.py" 2000 >"$work/generated.json"
    show_workspace "$work/generated.json" one-file
    show_start "$build" "$work/workspace.json"
    while kill -0 "$vantrel_pid" 2>/dev/null; do
        show_rss_mb 2>/dev/null && echo
        sleep 1
    done >"$work/rss.txt" &
    pids+=($!)
    show_connect
    preload=$(show_preload "$preload_limit")
    read -r scale_files scale_preload scale_preload_cpu <<<"$preload"
    echo "== preload: $scale_files files in $scale_preload s from connecting," \
        "CPU $scale_preload_cpu % of a core; at rest, ${scale_seconds} s"
    scale_cpu=$(show_cpu "$scale_seconds")
    show_stop
    scale_rss=$(sort -n "$work/rss.txt" | tail -1)
fi

status=0
check() { # name value limit unit
    if awk -v v="$2" -v l="$3" 'BEGIN { exit !(v <= l) }'; then
        printf '  %-28s %8s %s (target <= %s)\n' "$1" "$2" "$4" "$3"
    else
        printf '  %-28s %8s %s (target <= %s)  MISSED\n' "$1" "$2" "$4" "$3"
        status=1
    fi
}
echo "== results ($frames repaints, median ${p50} ms; load $(cut -d' ' -f1-3 /proc/loadavg))"
check "paint p99" "$p99" 8 ms
check "CPU connected and idle" "$idle_cpu" 2 "% of a core"
check "CPU while cues play" "$playing_cpu" 15 "% of a core"
echo "  ($one_frames repaints with one running cue, p99 $one_p99 ms; $eight_frames with eight)"
check "paint p99, 8 running cues" "$eight_p99" "$eight_limit" ms
if [ "$scale_seconds" != 0 ]; then
    echo "  (2,000 cues: the preload decoded $scale_files files in $scale_preload s at $scale_preload_cpu % of a core)"
    check "CPU with 2,000 cues at rest" "$scale_cpu" 2 "% of a core"
    check "memory with 2,000 cues" "${scale_rss:-999999}" 150 "MB at most"
fi
exit $status
