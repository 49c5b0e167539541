#!/usr/bin/env bash
# Benchmark of many cues playing at once (not part of `make test`).
#
#   bench/many-cues.sh [BUILD_DIR]
#
# Runs the real vantrel following a qlab-sim (bench/vantrel-show.sh) whose one cue list holds a
# bed of ten minutes and four groups ("groupMode": "all") of 1, 8, 40 and 100 audio cues of two
# minutes, named in Chinese, Latin and both. It connects, then starts each group in turn, alone:
# the time until /api/status (read every 0.1 s) names every cue of the group, then, after two
# seconds more, the queries vantrel sends QLab over MEASURE seconds (default 5): per second, and
# per poll tick (the ticks counted by their "/runningOrPausedCues/uniqueIDs" query). Then the bed
# plays and each group starts again under it, as a show's next GO does: the same figures, and
# how often the bed, the followed cue, is asked its progress ("actionElapsed") a second. Last,
# the playhead moves five times: the seconds until /api/status names the new next cue. It also
# counts the datagrams qlab-sim says its full receive buffer lost.
#
# DROP (default 0) makes qlab-sim lose that share of its replies; READ_RATE (default 0: no limit)
# makes it read at most that many messages a second, as a busy QLab does; DELAY (ms, default 0)
# makes it send every reply that late, as over a slow link; ALL_CHILDREN=1 makes it list the
# running cues in the form QLab's documentation gives (a running list carries all its children,
# idle ones too).
#
# Targets: every group named within 2 s (4 s with DROP above 0), alone and under the bed; 100
# cues send no more queries a tick than 8 do (within 3 %: the questions about the next cue and
# the workspace list come on some ticks only; not with READ_RATE); the bed's progress asked at
# least 5 times a second (not with READ_RATE: a QLab that reads slowly is asked only as fast as
# it answers); the next cue named within DELAY + 0.3 s (nor with DROP: a lost answer is asked
# again); no datagram lost. Exits 1 when one is missed.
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
delay=${DELAY:-0}
all_children=${ALL_CHILDREN:-0}
source "$root/bench/common.sh"
source "$root/bench/vantrel-show.sh"

bench_require curl:curl python3:python3 oscsend:liblo-tools
bench_build "$build" vantrel qlab-sim
bench_work many-cues

python3 - "$work/workspace.json" <<'PY'
import json, sys
names = ["雨声 {}", "Rain stem {}", "雷声 Thunder 第{}轨", "Ambience bed {} — 城市夜景，远处的车流与风声"]
groups = [{"uniqueID": "BED-0001", "number": "bed", "name": "Bed 底噪 under everything",
           "type": "Audio", "duration": 600}]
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
sim_options=(--drop-rate "$drop" --seed 7 --read-rate "$read_rate" --reply-delay "$delay")
[ "$all_children" = 1 ] && sim_options+=(--containers-list-all-children)
show_start "$build" "$work/workspace.json"
show_connect

# Sends the stand-in the OSC command, then waits until /api/status is connected and shows
# `count` cues of the group named as the workspace names them (0: none playing); prints the
# seconds it took from the command, or "never" after 30 s. A group of size 0 is the bed.
named_after() { # group-size command count
    python3 - "$web_port" "$work/workspace.json" "$sim_port" "$@" <<'PY'
import json, subprocess, sys, time, urllib.request
port, workspace, sim_port, size, command, count = sys.argv[1:7]
size, count = int(size), int(count)
group = next(g for g in json.load(open(workspace))["cueLists"][0]["cues"]
             if g["number"] == (f"g{size}" if size else "bed"))
names = {c["name"] for c in group.get("cues", [group])}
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
limit=$(awk -v d="$drop" 'BEGIN { print (d > 0 ? 4 : 2) }')

# The queries of the stand-in's log lines FROM to TO: "per-second per-tick bed-progress/s".
query_rates() { # from to
    sed -n "$1,$2p" "$work/sim.log" |
        awk -v s="$seconds" '/  127\.0\.0\.1:/ { ++n; if ($3 ~ /\/runningOrPausedCues\/uniqueIDs$/) {
            if (first) { whole = n - first; ++ticks } else first = n }
            if ($3 ~ /\/cue_id\/[^\/]*\/actionElapsed$/ && $3 ~ bed) ++progress }
            END { printf "%.0f %.1f %.1f\n", n / s, ticks ? whole / ticks : 0, progress / s }' \
            bed="/cue_id/$bed_id/"
}

# Starts each group in turn, alone or under the bed; one line each.
run_groups() { # label
    local size took before after per_second progress
    for size in 1 8 40 100; do
        took=$(named_after "$size" "/cue/g$size/start" "$size")
        sleep 2
        before=$(wc -l <"$work/sim.log")
        sleep "$seconds"
        after=$(wc -l <"$work/sim.log")
        # Queries a second over the whole span; a tick is what lies between two running-cue
        # queries, whole ticks only.
        read -r per_second per_tick[$1$size] progress < <(query_rates "$((before + 1))" "$after")
        if [ "$1" = bed ]; then
            printf '%4d  %10s  %9s  %12s  %14s\n' "$size" "$took" "$per_second" \
                "${per_tick[$1$size]}" "$progress"
            if [ "$read_rate" = 0 ] && awk -v p="$progress" 'BEGIN { exit !(p < 5) }'; then
                echo "  MISSED: the bed's progress asked $progress times a second"
                failed=1
            fi
        else
            printf '%4d  %10s  %9s  %12s\n' "$size" "$took" "$per_second" "${per_tick[$1$size]}"
        fi
        if [ "$took" = never ] || awk -v t="$took" -v l="$limit" 'BEGIN { exit !(t > l) }'; then
            echo "  MISSED: $size cues not all named within $limit s"
            failed=1
        fi
        named_after "$size" "/cue/g$size/stop" 0 >/dev/null
        sleep 1
    done
}

bed_id=BED-0001

declare -A per_tick
echo "alone: cues  named-in-s  queries/s  queries/tick"
run_groups alone
echo "under a playing bed: cues  named-in-s  queries/s  queries/tick  bed-progress/s"
named_after 0 "/cue/bed/start" 1 >/dev/null
run_groups bed

# The playhead moved at QLab: the next cue on the page.
worst=0
for target in g8 g40 g1 g100 g8; do
    took=$(python3 - "$web_port" "$sim_port" "$target" "$work/workspace.json" <<'PY'
import json, subprocess, sys, time, urllib.request
port, sim_port, target, workspace = sys.argv[1:5]
name = next(g["name"] for g in json.load(open(workspace))["cueLists"][0]["cues"]
            if g["number"] == target)
start = time.monotonic()
subprocess.run(["oscsend", "127.0.0.1", sim_port, f"/playhead/{target}"], check=True)
while time.monotonic() - start < 10:
    try:
        status = json.load(urllib.request.urlopen(f"http://127.0.0.1:{port}/api/status", timeout=2))
    except Exception:
        status = {}
    if (status.get("next") or {}).get("name") == name:
        print(f"{time.monotonic() - start:.2f}")
        sys.exit(0)
    time.sleep(0.02)
print("never")
PY
)
    [ "$took" = never ] && took=99
    worst=$(awk -v a="$worst" -v b="$took" 'BEGIN { print (b > a ? b : a) }')
    sleep 1
done
next_limit=$(awk -v d="$delay" 'BEGIN { print d / 1000 + 0.3 }')
echo "next cue named within $worst s of the playhead's move (worst of 5)"
if [ "$read_rate" = 0 ] && awk -v d="$drop" 'BEGIN { exit !(d == 0) }' &&
    awk -v w="$worst" -v l="$next_limit" 'BEGIN { exit !(w > l) }'; then
    echo "  MISSED: the next cue followed in $worst s (target $next_limit s)"
    failed=1
fi

# Both are held to the budget; the queries about the next cue (its properties every fifth tick)
# and the workspace list (once a second) make a tick's count vary by a few percent.
# (A qlab-sim that reads slowly is asked as fast as it answers, whatever the budget.)
if [ "$read_rate" = 0 ] &&
    awk -v a="${per_tick[alone100]}" -v b="${per_tick[alone8]}" 'BEGIN { exit !(a > b * 1.03) }'; then
    echo "MISSED: 100 cues send ${per_tick[alone100]} queries a tick, 8 cues ${per_tick[alone8]}"
    failed=1
fi
lost=$({ grep -o '[0-9]* datagrams lost in the full UDP receive buffer' "$work/sim.log" || true; } |
    awk '{ n += $1 } END { print n + 0 }')
echo "datagrams lost at qlab-sim: $lost"
[ "$lost" -eq 0 ] || failed=1
exit "$failed"
