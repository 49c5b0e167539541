#!/usr/bin/env bash
# Screenshots of the real vantrel's main window as a new user sees it: an X display of a given
# screen size (Xvfb, no window manager), the window at the size it opens at, connected to
# qlab-sim playing the demo show (tools/qlab-sim/demo-workspace.json on WAVs made by ffmpeg),
# default settings but for the QLab port and the web service (used to connect).
#
#   scripts/main-window-screenshots.sh [BUILD_DIR] [SCREEN[:WINDOW] ...]
#
# Writes screenshots/main-window-<SCREEN>.png (the whole screen) for each screen size (default
# 1600x1000 1280x800); with :WINDOW (1280x800:400x300) the window is given that size instead
# (-qwindowgeometry) and the file is named main-window-<SCREEN>-<WINDOW>.png. Needs Xvfb (Debian package xvfb), ffmpeg with x11grab, curl, python3,
# liblo-tools (oscsend).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
shift || true
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(1600x1000 1280x800)

source "$root/bench/common.sh"
source "$root/bench/vantrel-show.sh"

bench_work main-window

show_workspace "$root/tools/qlab-sim/demo-workspace.json"
mkdir -p "$root/screenshots"

for entry in "${sizes[@]}"; do
    size=${entry%%:*}
    geometry=()
    name=$size
    if [ "$entry" != "$size" ]; then
        geometry=(-qwindowgeometry "${entry#*:}")
        name=$size-${entry#*:}
    fi
    sim_port=$(free_port udp)
    web_port=$(free_port tcp)
    reply_port=$(free_port udp)
    export VANTREL_QLAB_REPLY_PORT=$reply_port VANTREL_DEFAULTS_FILE=$work/defaults-$name.json
    "$build/tools/qlab-sim/qlab-sim" --workspace "$work/workspace.json" --port "$sim_port" \
        --reply-port "$reply_port" --quiet-queries >"$work/sim-$name.log" 2>&1 &
    pids+=($!)
    # The settings, written once by vantrel itself (every value of its stored kind), then set.
    QT_QPA_PLATFORM=offscreen "$build/src/vantrel/app/vantrel" >/dev/null 2>&1 &
    writer=$!
    for _ in $(seq 200); do
        [ -s "$VANTREL_DEFAULTS_FILE" ] && break
        sleep 0.1
    done
    kill "$writer" 2>/dev/null || true
    wait "$writer" 2>/dev/null || true
    python3 - "$VANTREL_DEFAULTS_FILE" "$sim_port" "$web_port" <<'PY'
import json, sys
path, sim_port, web_port = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
document = json.load(open(path))
values = document["values"]
values["qlabHost"] = {"string": "127.0.0.1"}
values["qlabPort"] = {"integer": str(sim_port)}
values["httpServiceEnabled"] = {"bool": True}
values["httpServicePort"] = {"integer": str(web_port)}
json.dump(document, open(path, "w"), ensure_ascii=False)
PY
    display=:$((90 + RANDOM % 100))
    Xvfb "$display" -screen 0 "${size}x24" -nolisten tcp >"$work/xvfb-$name.log" 2>&1 &
    pids+=($!)
    sleep 1
    DISPLAY=$display QT_QPA_PLATFORM=xcb "$build/src/vantrel/app/vantrel" "${geometry[@]}" \
        >"$work/vantrel-$name.log" 2>&1 &
    pids+=($!)
    for _ in $(seq 100); do
        curl -s -o /dev/null "http://127.0.0.1:$web_port/api/ready" && break
        sleep 0.1
    done
    curl -s -X POST "http://127.0.0.1:$web_port/api/connect" >/dev/null
    sleep 3
    oscsend 127.0.0.1 "$sim_port" /go
    curl -s -X POST -H 'Content-Type: application/json' -d '{"action":"start"}' \
        "http://127.0.0.1:$web_port/api/timer" >/dev/null
    sleep 6
    ffmpeg -loglevel error -y -f x11grab -video_size "$size" -i "$display" -frames:v 1 \
        "$root/screenshots/main-window-$name.png"
    echo "screenshots/main-window-$name.png"
done
