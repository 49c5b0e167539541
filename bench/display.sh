#!/usr/bin/env bash
# Benchmark of the main window while a show plays (not part of `make test`).
#
#   bench/display.sh [BUILD_DIR]
#
# Runs the real vantrel (headless on the offscreen platform, or under Xvfb with XVFB=1) on a
# settings file of its own: the web service on a free port, QLab's port that of a qlab-sim
# playing a copy of tools/qlab-sim/demo-workspace.json whose files are WAVs made with ffmpeg,
# every animation on (PLAYING CUE border marquee, NEXT CUE border dots, waveforms, level meter),
# the main window 1280 x 800 (-qwindowgeometry). It connects with POST /api/connect, measures
# IDLE seconds (default 20) connected and idle, sends "go" to the stand-in and starts the
# stopwatch (POST /api/timer), and measures PLAYING seconds (default 30) while cues play. Then
# it plays, alone, a cue appended to the show for the purpose, then a group that starts eight
# audio cues at once, RUNNING seconds (default 10) each: the PLAYING CUE panel with its marquee
# border, meter and seven rows of other running cues.
#
# CPU is the process's utime + stime from /proc; paint times come from the main windows' frame
# meter (VANTREL_FRAME_STATS). Targets: paint p99 <= 8 ms; CPU <= 15 % of one core while cues
# play and <= 2 % connected and idle; paint p99 with eight running cues <= 1.5 x paint p99 with
# one. Exits 1 when one is missed.
#
# Needs ffmpeg, curl, python3 and liblo-tools (oscsend); Xvfb for XVFB=1. BUILD_DIR defaults to
# build-bench (shared with the other benches), a Release build when new.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-bench}
idle_seconds=${IDLE:-20}
playing_seconds=${PLAYING:-30}
running_seconds=${RUNNING:-10}

for tool in ffmpeg curl python3 oscsend; do
    command -v "$tool" >/dev/null || { echo "missing $tool" >&2; exit 2; }
done

echo "== building vantrel and qlab-sim in $build"
configure=()
[ -f "$build/CMakeCache.txt" ] || configure+=(-DCMAKE_BUILD_TYPE=Release)
cmake -S "$root" -B "$build" "${configure[@]}" >/dev/null
cmake --build "$build" -j "$(nproc)" --target vantrel qlab-sim >/dev/null
build_type=$(grep -s '^CMAKE_BUILD_TYPE:' "$build/CMakeCache.txt" | cut -d= -f2 || true)
[ "$build_type" = Release ] || echo "note: $build is a '${build_type:-unknown}' build, not Release" >&2
vantrel_bin=$build/src/vantrel/app/vantrel
sim_bin=$build/tools/qlab-sim/qlab-sim

work=$(mktemp -d "${TMPDIR:-/tmp}/display-bench.XXXXXX")
pids=()
cleanup() {
    set +e
    for pid in "${pids[@]}"; do
        kill "$pid" 2>/dev/null
    done
    wait 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

free_port() { # tcp|udp
    python3 -c 'import socket,sys; s=socket.socket(socket.AF_INET, socket.SOCK_STREAM if sys.argv[1]=="tcp" else socket.SOCK_DGRAM); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])' "$1"
}

# The demo workspace with every file a WAV of its own, as long as the cue says (10 s when it
# says nothing).
python3 - "$root/tools/qlab-sim/demo-workspace.json" "$work" <<'PY'
import json, subprocess, sys, os
source, work = sys.argv[1], sys.argv[2]
workspace = json.load(open(source))
def visit(cues):
    for cue in cues:
        if cue.get("fileTarget"):
            name = os.path.splitext(os.path.basename(cue["fileTarget"]))[0] + ".wav"
            path = os.path.join(work, name)
            seconds = float(cue.get("duration") or 10)
            if not os.path.exists(path):
                subprocess.run(["ffmpeg", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                                f"anoisesrc=d={seconds}:c=pink:a=0.3", "-ac", "2", path], check=True)
            cue["fileTarget"] = path
        visit(cue.get("cues", []))
for cue_list in workspace.get("cueLists", []):
    visit(cue_list.get("cues", []))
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

sim_port=$(free_port udp)
web_port=$(free_port tcp)
"$sim_bin" --workspace "$work/workspace.json" --port "$sim_port" --quiet >"$work/sim.log" 2>&1 &
pids+=($!)

# The settings: written once by vantrel itself (so every value has its stored kind), then set.
export VANTREL_DEFAULTS_FILE=$work/defaults.json
QT_QPA_PLATFORM=offscreen timeout -s TERM 5 "$vantrel_bin" >/dev/null 2>&1 || true
python3 - "$VANTREL_DEFAULTS_FILE" "$sim_port" "$web_port" <<'PY'
import json, sys
path, sim_port, web_port = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
document = json.load(open(path))
defaults = document["values"]
def put(key, kind, value):
    defaults[key] = {kind: value}
put("qlabHost", "string", "127.0.0.1")
put("qlabPort", "integer", str(sim_port))
put("httpServiceEnabled", "bool", True)
put("httpServicePort", "integer", str(web_port))
for key in ["showPlayingCue", "showNextCue", "showTimer", "showPlayingCueWaveform",
            "showNextCueWaveform", "showLevelMeter", "playingCueBlinking", "nextCueBlinking"]:
    put(key, "bool", True)
put("playingCueBlinkingMode", "string", "线条走马灯")
put("nextCueBlinkingMode", "string", "方点走马灯")
json.dump(document, open(path, "w"), ensure_ascii=False)
PY

display=(env QT_QPA_PLATFORM=offscreen)
if [ "${XVFB:-0}" = 1 ]; then
    command -v xvfb-run >/dev/null || { echo "missing xvfb-run (Debian package xvfb)" >&2; exit 2; }
    display=(xvfb-run -a -s "-screen 0 1600x1000x24" env QT_QPA_PLATFORM=xcb)
fi
"${display[@]}" VANTREL_FRAME_STATS="$work/frames.txt" "$vantrel_bin" -qwindowgeometry 1280x800 \
    >"$work/vantrel.log" 2>&1 &
launcher=$!
pids+=("$launcher")
vantrel_pid=
for _ in $(seq 100); do
    vantrel_pid=$(pgrep -n -f "^$vantrel_bin -qwindowgeometry" || true)
    [ -n "$vantrel_pid" ] && curl -s -o /dev/null "http://127.0.0.1:$web_port/api/ready" && break
    sleep 0.1
done
[ -n "$vantrel_pid" ] || { echo "vantrel did not start" >&2; cat "$work/vantrel.log" >&2; exit 1; }

ticks=$(getconf CLK_TCK)
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$vantrel_pid/stat"; }
# CPU share of one core over the given seconds, in percent.
measure() { # seconds
    local before after
    before=$(cpu_ticks)
    sleep "$1"
    after=$(cpu_ticks)
    awk -v a="$before" -v b="$after" -v t="$ticks" -v s="$1" 'BEGIN { printf "%.2f", (b - a) / t / s * 100 }'
}

curl -s -X POST "http://127.0.0.1:$web_port/api/connect" >/dev/null
sleep 2
echo "== connected and idle, ${idle_seconds} s"
idle_cpu=$(measure "$idle_seconds")
oscsend 127.0.0.1 "$sim_port" /go
curl -s -X POST -H 'Content-Type: application/json' -d '{"action":"start"}' \
    "http://127.0.0.1:$web_port/api/timer" >/dev/null
sleep 1
echo "== playing, ${playing_seconds} s"
playing_cpu=$(measure "$playing_seconds")

# The running-cue phases: one cue, then eight at once; repaints are told apart by the steady
# clock's time (the frame file's second column, CLOCK_MONOTONIC like Python's monotonic()).
monotonic() { python3 -c 'import time; print(f"{time.monotonic():.4f}")'; }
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

kill -TERM "$vantrel_pid"
for _ in $(seq 100); do
    kill -0 "$vantrel_pid" 2>/dev/null || break
    sleep 0.1
done
[ -s "$work/frames.txt" ] || { echo "no frame times written" >&2; exit 1; }
# Count, median and p99 of the repaints that began between $1 and $2 (steady seconds).
paint_stats() {
    awk -v from="$1" -v to="$2" '$2 >= from && $2 < to { print $1 }' "$work/frames.txt" |
        sort -n | awk '{ v[NR] = $1 } END {
        i50 = int(NR * 0.50); if (i50 < 1) i50 = 1; i99 = int(NR * 0.99); if (i99 < 1) i99 = 1
        printf "%d %.3f %.3f", NR, v[i50], v[i99] }'
}
read -r frames p50 p99 <<<"$(paint_stats 0 1e300)"
read -r one_frames _ one_p99 <<<"$(paint_stats "$one_start" "$one_end")"
read -r eight_frames _ eight_p99 <<<"$(paint_stats "$eight_start" "$eight_end")"
[ "$one_frames" -gt 0 ] && [ "$eight_frames" -gt 0 ] ||
    { echo "no repaints while cues ran ($one_frames, $eight_frames)" >&2; exit 1; }
eight_limit=$(awk -v p="$one_p99" 'BEGIN { printf "%.3f", 1.5 * p }')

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
exit $status
