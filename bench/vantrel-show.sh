# The real vantrel following a qlab-sim on loopback, as the display benches run it; sourced
# after bench/common.sh, never run. The caller sets $root and $work and ends every pid in the
# `pids` array when it exits.
#
#   show_workspace SOURCE [one-file]
#       $work/workspace.json: a copy of the workspace SOURCE whose files are WAVs made with
#       ffmpeg, each as long as its cue says (10 s when it says nothing); with one-file, one 10-s
#       WAV and a hard link of it for every path, so that each path is a file of its own
#   show_start BUILD_DIR WORKSPACE
#       qlab-sim serving WORKSPACE (with the arguments in the array `sim_options`, by default
#       --quiet-queries) and vantrel following it, its web service on a free port,
#       every animation on (PLAYING CUE marquee, NEXT CUE dots, waveforms, level meter), the main
#       window 1280 x 800, offscreen (or under Xvfb with XVFB=1), its repaint times written to
#       $work/frames.txt at exit; its replies on a free port (reply_port); sets sim_port,
#       web_port, reply_port and vantrel_pid
#   show_connect          POST /api/connect
#   show_go               "go" to the stand-in, and the stopwatch started (POST /api/timer)
#   show_cpu SECONDS      vantrel's CPU (utime + stime) over the seconds, in % of one core
#   show_rss_mb           vantrel's resident memory (VmRSS), in MB
#   show_preload LIMIT    waits (at most LIMIT s) until vantrel says that the waveform preload
#                         it began has ended (VANTREL_PRELOAD_STATS, $work/preload.txt), and
#                         prints "files seconds cpu": the files it decoded, the seconds from
#                         the last show_connect to its end and vantrel's CPU over them, in % of
#                         one core; exits 1 when it does not end in time
#   show_stop             ends vantrel (TERM) and waits, so that it writes its repaint times
#   paint_stats FROM TO   "count p50 p99" in ms of the repaints in $work/frames.txt that began
#                         between FROM and TO (steady seconds, the file's second column)

show_workspace() { # source [one-file]
    python3 - "$1" "$work" "${2:-}" <<'PY'
import json, subprocess, sys, os
source, work, mode = sys.argv[1], sys.argv[2], sys.argv[3]
workspace = json.load(open(source))
audio = os.path.join(work, "audio")
os.makedirs(audio, exist_ok=True)
def make(path, seconds):
    subprocess.run(["ffmpeg", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                    f"anoisesrc=d={seconds}:c=pink:a=0.3", "-ac", "2", path], check=True)
shared = os.path.join(work, "shared.wav")
if mode == "one-file":
    make(shared, 10)
def visit(cues):
    for cue in cues:
        if cue.get("fileTarget"):
            name = os.path.splitext(os.path.basename(cue["fileTarget"]))[0] + ".wav"
            path = os.path.join(audio, name)
            if not os.path.exists(path):
                if mode == "one-file":
                    os.link(shared, path)
                else:
                    make(path, float(cue.get("duration") or 10))
            cue["fileTarget"] = path
        visit(cue.get("cues", []))
for cue_list in workspace.get("cueLists", []):
    visit(cue_list.get("cues", []))
json.dump(workspace, open(os.path.join(work, "workspace.json"), "w"))
PY
}

show_start() { # build-dir workspace
    local vantrel_bin=$1/src/vantrel/app/vantrel sim_bin=$1/tools/qlab-sim/qlab-sim
    sim_port=$(free_port udp)
    web_port=$(free_port tcp)
    # Replies to a free port of their own: on QLab's 53001 another vantrel running at the same
    # time would take them.
    reply_port=$(free_port udp)
    export VANTREL_QLAB_REPLY_PORT=$reply_port
    local options=(--quiet-queries)
    [ -z "${sim_options+set}" ] || options=("${sim_options[@]}")
    "$sim_bin" --workspace "$2" --port "$sim_port" --reply-port "$reply_port" "${options[@]}" \
        >"$work/sim.log" 2>&1 &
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

    local display=(env QT_QPA_PLATFORM=offscreen)
    if [ "${XVFB:-0}" = 1 ]; then
        command -v xvfb-run >/dev/null || { echo "missing xvfb-run (Debian package xvfb)" >&2; exit 2; }
        display=(xvfb-run -a -s "-screen 0 1600x1000x24" env QT_QPA_PLATFORM=xcb)
    fi
    rm -f "$work/preload.txt"
    "${display[@]}" VANTREL_FRAME_STATS="$work/frames.txt" VANTREL_PRELOAD_STATS="$work/preload.txt" \
        "$vantrel_bin" -qwindowgeometry 1280x800 >"$work/vantrel.log" 2>&1 &
    pids+=($!)
    vantrel_pid=
    for _ in $(seq 100); do
        vantrel_pid=$(pgrep -n -f "^$vantrel_bin -qwindowgeometry" || true)
        [ -n "$vantrel_pid" ] && curl -s -o /dev/null "http://127.0.0.1:$web_port/api/ready" && break
        sleep 0.1
    done
    [ -n "$vantrel_pid" ] || { echo "vantrel did not start" >&2; cat "$work/vantrel.log" >&2; exit 1; }
}

monotonic() { python3 -c 'import time; print(f"{time.monotonic():.4f}")'; }
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$vantrel_pid/stat"; }

show_connect() {
    connected_at=$(monotonic)
    connected_ticks=$(cpu_ticks)
    curl -s -X POST "http://127.0.0.1:$web_port/api/connect" >/dev/null
}

show_preload() { # limit
    local line
    for _ in $(seq $(($1 * 4))); do
        line=$(tail -n 1 "$work/preload.txt" 2>/dev/null || true)
        [ -n "$line" ] && break
        kill -0 "$vantrel_pid" 2>/dev/null || break
        sleep 0.25
    done
    [ -n "$line" ] || { echo "the waveform preload did not end within $1 s" >&2; exit 1; }
    # The line: workspace, walk seen, walk ended (steady seconds), files.
    awk -v line="$line" -v since="$connected_at" -v before="$connected_ticks" \
        -v now="$(cpu_ticks)" -v at="$(monotonic)" -v tick="$(getconf CLK_TCK)" 'BEGIN {
        split(line, f, " "); seconds = f[3] - since
        printf "%d %.1f %.1f", f[4], seconds, (now - before) / tick / (at - since) * 100 }'
}

show_go() {
    oscsend 127.0.0.1 "$sim_port" /go
    curl -s -X POST -H 'Content-Type: application/json' -d '{"action":"start"}' \
        "http://127.0.0.1:$web_port/api/timer" >/dev/null
}

show_cpu() { # seconds
    local ticks before after
    ticks=$(getconf CLK_TCK)
    before=$(cpu_ticks)
    sleep "$1"
    after=$(cpu_ticks)
    awk -v a="$before" -v b="$after" -v t="$ticks" -v s="$1" 'BEGIN { printf "%.2f", (b - a) / t / s * 100 }'
}

show_rss_mb() {
    awk '/^VmRSS:/ { printf "%.1f", $2 / 1024 }' "/proc/$vantrel_pid/status"
}

show_stop() {
    kill -TERM "$vantrel_pid"
    for _ in $(seq 100); do
        kill -0 "$vantrel_pid" 2>/dev/null || break
        sleep 0.1
    done
}

paint_stats() { # from to
    [ -s "$work/frames.txt" ] || { echo "no frame times written" >&2; exit 1; }
    awk -v from="$1" -v to="$2" '$2 >= from && $2 < to { print $1 }' "$work/frames.txt" |
        sort -n | awk '{ v[NR] = $1 } END {
        i50 = int(NR * 0.50); if (i50 < 1) i50 = 1; i99 = int(NR * 0.99); if (i99 < 1) i99 = 1
        printf "%d %.3f %.3f", NR, v[i50], v[i99] }'
}
