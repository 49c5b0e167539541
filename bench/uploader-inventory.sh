#!/usr/bin/env bash
# The uploader's main thread against a Vantrel whose inventory answer is 8 MiB (not part of
# `make test`).
#
#   bench/uploader-inventory.sh [BUILD_DIR]
#
# qlab-sim serves a generated 200-cue workspace (bench/generated-workspace.py; its 160 audio
# cues on hard links of one 10-s WAV) and a stand-in Vantrel (bench/inventory-vantrel.py) takes
# the uploader's batches as Vantrel does and lists them in an inventory answer of 8 MiB (the
# most the uploader reads), behind about 180,000 filler names. The real `vantrel-uploader`,
# offscreen, reads the cues from qlab-sim, finds the stand-in at its stored address and keeps
# watch: once its first pass has sent every file, each later pass (every 2 s) reads the 8 MiB
# inventory and finds nothing to send.
#
# Target: over PASS_SECONDS (default 20) of such passes, at least three of them, the uploader's
# main thread never goes more than 50 ms without serving its event loop
# (VANTREL_UPLOADER_STALL_STATS: a 10 ms timer's gaps, each with the main thread's own CPU time
# in it). Also printed: the passes in that time, and the longest gap of the whole run, start-up
# and first pass included. Exits 1 when the target is missed.
#
# Everything runs in a network namespace of its own (unshare --net, root or a user namespace),
# loopback only, so that no other Vantrel on this machine answers the uploader. BUILD_DIR
# defaults to build-bench (shared with the other benches), a Release build when new;
# BENCH_SKIP_BUILD=1 uses what is built already.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-bench}
seconds=${PASS_SECONDS:-20}

source "$root/bench/common.sh"
if [ -z "${UPLOADER_INVENTORY_INSIDE:-}" ]; then
    bench_require ffmpeg:ffmpeg python3:python3
    bench_build --tests "$build" vantrel-uploader qlab-sim
    namespace=(unshare --net)
    [ "$(id -u)" -eq 0 ] || namespace=(unshare --user --map-root-user --net)
    UPLOADER_INVENTORY_INSIDE=1 exec "${namespace[@]}" "$0" "$build"
fi

ip link set lo up
bench_work uploader-inventory
uploader_bin=$build/src/uploader/vantrel-uploader
sim_bin=$build/tools/qlab-sim/qlab-sim
load_at_start=$(cut -d' ' -f1-3 /proc/loadavg)

source "$root/bench/vantrel-show.sh" # show_workspace
python3 "$root/bench/generated-workspace.py" 200 >"$work/generated.json"
show_workspace "$work/generated.json" one-file
audio_files=$(find "$work/audio" -name '*.wav' | wc -l)

port=8787 # the default port too, so the uploader finds no other Vantrel on this computer
python3 "$root/bench/inventory-vantrel.py" "$port" $((8 << 20)) "$work/status.txt" &
pids+=($!)
sim_port=$(free_port udp)
"$sim_bin" --workspace "$work/workspace.json" --port "$sim_port" --reply-port "$(free_port udp)" \
    --quiet-queries >"$work/sim.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do
    curl -s --max-time 1 -o /dev/null "http://127.0.0.1:$port/api/ready" && break
    sleep 0.1
done

mkdir -p "$work/uploader"
printf '{"format":"vantrel-defaults","version":1,"values":{"uploaderHost":{"string":"127.0.0.1"},"uploaderPort":{"integer":"%s"}}}\n' \
    "$port" >"$work/uploader/defaults.json"
env QT_QPA_PLATFORM=offscreen XDG_CONFIG_HOME="$work/uploader" XDG_RUNTIME_DIR="$work/uploader" \
    VANTREL_DEFAULTS_FILE="$work/uploader/defaults.json" VANTREL_QLAB_OSC="127.0.0.1:$sim_port" \
    VANTREL_UPLOADER_STALL_STATS="$work/stalls.txt" "$uploader_bin" >"$work/uploader.log" 2>&1 &
uploader_pid=$!
pids+=("$uploader_pid")

status_of() { awk -v key="$1" '$1 == key { print $2 }' "$work/status.txt" 2>/dev/null || true; }
monotonic() { python3 -c 'import time; print(f"{time.monotonic():.4f}")'; }
echo "== the uploader sends $audio_files files to a stand-in whose inventory is 8 MiB"
sent=
for _ in $(seq 1200); do
    [ "$(status_of listed)" -ge "$audio_files" ] 2>/dev/null && { sent=1; break; }
    kill -0 "$uploader_pid" 2>/dev/null || break
    sleep 0.1
done
[ -n "$sent" ] || { echo "the uploader did not send every file within 120 s:" >&2; cat "$work/uploader.log" >&2; exit 1; }

echo "== ${seconds} s of passes, each reading the 8 MiB inventory"
from=$(monotonic)
passes_before=$(status_of inventories)
sleep "$seconds"
to=$(monotonic)
passes=$(( $(status_of inventories) - passes_before ))
kill -TERM "$uploader_pid"
for _ in $(seq 100); do
    kill -0 "$uploader_pid" 2>/dev/null || break
    sleep 0.1
done
[ -s "$work/stalls.txt" ] || { echo "no stall times written" >&2; cat "$work/uploader.log" >&2; exit 1; }

# Gaps "ms end-seconds busy-ms": the longest of those that ended within the passes, and of all.
read -r longest busy < <(awk -v from="$from" -v to="$to" '$2 >= from && $2 <= to && $1 > m { m = $1; b = $3 }
    END { printf "%.1f %.1f\n", m, b }' "$work/stalls.txt")
read -r longest_run busy_run < <(awk '$1 > m { m = $1; b = $3 } END { printf "%.1f %.1f\n", m, b }' "$work/stalls.txt")
echo "load average at the start: $load_at_start, now: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "passes reading the 8 MiB inventory: $passes in ${seconds} s"
echo "main thread: longest gap over the passes ${longest} ms (${busy} ms of it busy);" \
     "over the whole run ${longest_run} ms (${busy_run} ms busy)"
if awk -v l="$longest" -v p="$passes" 'BEGIN { exit !(l <= 50 && p >= 3) }'; then
    echo "ok:     the main thread's longest gap over the passes at most 50 ms"
else
    echo "MISSED: the main thread's longest gap over the passes at most 50 ms (and at least 3 passes)"
    exit 1
fi
