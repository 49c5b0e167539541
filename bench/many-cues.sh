#!/usr/bin/env bash
# Benchmark of many cues playing at once (not part of `make test`).
#
#   bench/many-cues.sh [BUILD_DIR]
#
# Runs the real vantrel following a qlab-sim (bench/vantrel-show.sh) whose one cue list holds
# four groups ("groupMode": "all") of 1, 8, 40 and 100 audio cues of two minutes, named in
# Chinese, Latin and both. It connects, then starts each group in turn, alone: the time until
# /api/status (read every 0.1 s) names every cue of the group, then, after two seconds more, the
# queries vantrel sends QLab over MEASURE seconds (default 5): per second, and per poll tick
# (the ticks counted by their "/runningOrPausedCues/uniqueIDs" query). It also counts the datagrams qlab-sim
# says its full receive buffer lost. DROP (default 0) makes qlab-sim lose that share of its
# replies; READ_RATE (default 0: no limit) makes it read at most that many messages a second, as
# a busy QLab does.
#
# Targets: every group named within 2 s (4 s with DROP above 0); 100 cues send no more queries a
# tick than 8 do (within 3 %: the questions about the next cue and the workspace list come on
# some ticks only; not with READ_RATE); no datagram lost. Exits 1 when one is missed.
#
# Needs curl, python3 and liblo-tools (oscsend), installed with apt-get when missing and the
# script runs as root. BUILD_DIR defaults to build-bench (shared with the other benches), a
# Release build when new.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-bench}
seconds=${MEASURE:-5}
drop=${DROP:-0}
read_rate=${READ_RATE:-0}
source "$root/bench/common.sh"
source "$root/bench/vantrel-show.sh"

bench_require curl:curl python3:python3 oscsend:liblo-tools
bench_build "$build" vantrel qlab-sim
bench_work many-cues

python3 - "$work/workspace.json" <<'PY'
import json, sys
names = ["雨声 {}", "Rain stem {}", "雷声 Thunder 第{}轨", "Ambience bed {} — 城市夜景，远处的车流与风声"]
groups = []
for size in (1, 8, 40, 100):
    cues = [{"number": f"{size}.{i}", "name": names[i % 4].format(f"{size}.{i}"),
             "type": "Audio", "duration": 120} for i in range(1, size + 1)]
    groups.append({"number": f"g{size}", "name": f"Group of {size}", "type": "Group",
                   "groupMode": "all", "cues": cues})
json.dump({"uniqueID": "WS-MANY", "displayName": "Many cues.qlab5",
           "cueLists": [{"name": "Main Cue List", "cues": groups}]},
          open(sys.argv[1], "w"), ensure_ascii=False)
PY

# Every query printed (no --quiet-queries), so that they can be counted.
sim_options=(--drop-rate "$drop" --seed 7 --read-rate "$read_rate")
show_start "$build" "$work/workspace.json"
show_connect

# Sends the stand-in the OSC command, then waits until /api/status is connected and shows
# `count` cues of the group named as the workspace names them (0: none playing); prints the
# seconds it took from the command, or "never" after 30 s.
named_after() { # group-size command count
    python3 - "$web_port" "$work/workspace.json" "$sim_port" "$@" <<'PY'
import json, subprocess, sys, time, urllib.request
port, workspace, sim_port, size, command, count = sys.argv[1:7]
size, count = int(size), int(count)
group = next(g for g in json.load(open(workspace))["cueLists"][0]["cues"]
             if g["number"] == f"g{size}")
names = {c["name"] for c in group["cues"]}
start = time.monotonic()
subprocess.run(["oscsend", "127.0.0.1", sim_port, command], check=True)
while time.monotonic() - start < 30:
    try:
        status = json.load(urllib.request.urlopen(f"http://127.0.0.1:{port}/api/status", timeout=2))
    except Exception:
        status = {}
    playing = status.get("playing", []) if status.get("playingReady") else []
    shown = [c for c in playing if c.get("name") in names]
    if status.get("connected") and (len(shown) == count if count else not shown):
        print(f"{time.monotonic() - start:.2f}")
        sys.exit(0)
    time.sleep(0.1)
print("never")
PY
}

for _ in $(seq 100); do
    curl -s "http://127.0.0.1:$web_port/api/status" | grep -q '"connected":true' && break
    sleep 0.1
done
sleep 2

failed=0
declare -A per_tick
echo "cues  named-in-s  queries/s  queries/tick"
for size in 1 8 40 100; do
    took=$(named_after "$size" "/cue/g$size/start" "$size")
    sleep 2
    before=$(wc -l <"$work/sim.log")
    sleep "$seconds"
    after=$(wc -l <"$work/sim.log")
    # Queries a second over the whole span; a tick is what lies between two running-cue queries,
    # whole ticks only.
    read -r per_second per_tick[$size] < <(sed -n "$((before + 1)),${after}p" "$work/sim.log" |
        awk -v s="$seconds" '/  127\.0\.0\.1:/ { ++n; if ($3 ~ /\/runningOrPausedCues\/uniqueIDs$/) {
            if (first) { whole = n - first; ++ticks } else first = n } }
            END { printf "%.0f %.1f\n", n / s, ticks ? whole / ticks : 0 }')
    printf '%4d  %10s  %9s  %12s\n' "$size" "$took" "$per_second" "${per_tick[$size]}"
    limit=$(awk -v d="$drop" 'BEGIN { print (d > 0 ? 4 : 2) }')
    if [ "$took" = never ] || awk -v t="$took" -v l="$limit" 'BEGIN { exit !(t > l) }'; then
        echo "  MISSED: $size cues not all named within $limit s"
        failed=1
    fi
    named_after "$size" "/cue/g$size/stop" 0 >/dev/null
    sleep 1
done

# Both are held to the budget; the queries about the next cue (its properties every fifth tick)
# and the workspace list (once a second) make a tick's count vary by a few percent.
# (A qlab-sim that reads slowly is asked as fast as it answers, whatever the budget.)
if [ "$read_rate" = 0 ] &&
    awk -v a="${per_tick[100]}" -v b="${per_tick[8]}" 'BEGIN { exit !(a > b * 1.03) }'; then
    echo "MISSED: 100 cues send ${per_tick[100]} queries a tick, 8 cues ${per_tick[8]}"
    failed=1
fi
lost=$({ grep -o '[0-9]* datagrams lost in the full UDP receive buffer' "$work/sim.log" || true; } |
    awk '{ n += $1 } END { print n + 0 }')
echo "datagrams lost at qlab-sim: $lost"
[ "$lost" -eq 0 ] || failed=1
exit "$failed"
