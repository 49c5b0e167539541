#!/usr/bin/env bash
# Benchmark of the web service's status route (not part of `make test`).
#
#   bench/web-status.sh [BUILD_DIR]
#
# Runs the web service headless (web-status-bench-server: the show model and WebStatusServer as
# the program builds them) and polls "/api/status" with wrk on loopback: 64 connections for
# DURATION seconds while the show plays, paired in the same run with nginx (one worker,
# connections closed after each answer, as the web service does) serving the same snapshot
# bytes from a file. Then, with the show held still, the same load with the snapshot's entity
# tag in If-None-Match (every answer a 304; the bench server holds its time of day still too)
# against requests with a stale tag (every answer a 200).
#
# The web service's limits stay as the program sets them, the cap of 16 connections per client
# address included: the 64 connections come from four loopback addresses, 16 from each
# (bench/loopback-sources.c, preloaded into wrk; nginx is loaded the same way).
#
# Targets, as ratios against nginx in the same run (this machine is shared, so never absolute
# times): no errors; at least 70% of nginx's requests per second; p99 latency at most 1.5 times
# nginx's; 304 answers at least as fast as 200s, judged over PAIRS short rounds of each kind
# taken in turn, a 200 round and a 304 round side by side: the median over the pairs of the
# server's CPU time per 304 answer against its time per 200 answer at most 1.10, and of the 304
# round's requests per second against its 200 round's at least 0.85 (a 304 that waits for
# something costs no CPU but shows there). The CPU time per answer is the service's own work,
# where requests per second and latency follow the machine's other load; still, on a loaded
# shared machine one pair's ratio strays by about 0.14 either way, so the rule takes the median
# of many short pairs (30 of 1 s: it strays by about 0.03) and fails only well beyond that: a
# 304 that costs a fifth more than a 200 fails it, noise alone does not. The main thread's 0.1 s
# tick (the show model's UI tick) never more than 50 ms late meanwhile.
# Exits 1 when a target is missed. The load average when the run started is printed beside the
# figures.
#
# The show that plays is a fixture in the bench server: two running cues whose times move every
# 0.1 s, as they do while QLab plays. With QLAB=1 the show model follows the QLab stand-in
# (qlab-sim playing tools/qlab-sim/demo-workspace.json, started with "go") instead.
#
# Last, the animating phase: the real vantrel, its main window 1280 x 800 playing the demo show
# with every animation on, as bench/display.sh runs it (bench/vantrel-show.sh), takes the same
# load on its own status route, paired with nginx serving one of its snapshots. Targets: at
# least 60% of nginx's requests per second, p99 at most 2 times nginx's, no errors, and the main
# window's paint p99 while its own web service takes the load within bench/display.sh's bound
# (8 ms); the paint p99 of the whole phase, nginx's rounds included, is printed beside it.
#
# Needs wrk, nginx, a C compiler, ffmpeg and liblo-tools (Debian packages wrk, nginx-light, gcc,
# ffmpeg, liblo-tools): installed with apt-get when missing and the script runs as root.
# Environment: DURATION (seconds of each load, default 10), ROUNDS (loads of each kind, taken in
# turn; medians reported; default 3), PAIRS and PAIR_SECONDS (the 200 and 304 rounds: default 30
# pairs of 1 s rounds), QLAB=1, ANIMATING=0 (leaves the animating phase out).
# BUILD_DIR defaults to build-bench (shared with bench/waveform.sh), a Release build when new.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-bench}
duration=${DURATION:-10}
rounds=${ROUNDS:-3}
pairs=${PAIRS:-30}
pair_seconds=${PAIR_SECONDS:-1}
connections=64
sources=4 # client addresses, one per wrk thread: 16 connections each, the per-address cap

source "$root/bench/common.sh"
source "$root/bench/vantrel-show.sh"
bench_require wrk:wrk nginx:nginx-light curl:curl cc:gcc ffmpeg:ffmpeg oscsend:liblo-tools
animating=${ANIMATING:-1}
nginx_bin=$(command -v nginx || echo /usr/sbin/nginx)

server_bin=$build/tests/vantrel/web/web-status-bench-server
sim_bin=$build/tools/qlab-sim/qlab-sim
# The bench server lives in the test tree.
targets=(web-status-bench-server qlab-sim)
[ "$animating" = 0 ] || targets+=(vantrel)
bench_build --tests "$build" "${targets[@]}"

bench_work web-status-bench
# nginx runs as a daemon: its pid is in its pid file.
bench_stop() {
    [ -f "$work/nginx.pid" ] && kill "$(cat "$work/nginx.pid")" 2>/dev/null
}

cc -shared -fPIC -O2 -o "$work/loopback-sources.so" "$root/bench/loopback-sources.c" -ldl

# Starts the bench server with the given options; waits for its "ready".
start_server() { # log-file options...
    local log=$1
    shift
    "$server_bin" "$@" >"$log" 2>&1 &
    server_pid=$!
    pids+=("$server_pid")
    for _ in $(seq 100); do
        grep -q '^ready' "$log" && return 0
        sleep 0.1
    done
    echo "the bench server did not start:" >&2
    cat "$log" >&2
    exit 1
}
stop_server() { # log-file
    kill -TERM "$server_pid"
    wait "$server_pid" || true
    cat "$1" >>"$work/all-server.log"
}

# wrk with 64 connections; prints "rps p99-ms errors p50-ms requests".
load() { # url [extra wrk args...]
    local url=$1 out=$work/wrk.txt
    shift
    LD_PRELOAD="$work/loopback-sources.so" LOOPBACK_SOURCES=$sources \
        wrk -t "$sources" -c "$connections" -d "${duration}s" --latency "$@" "$url" >"$out"
    cat "$out" >>"$work/all-wrk.txt"
    awk '
        /Requests\/sec:/ { rps = $2 }
        function ms(v) {
            if (v ~ /us$/) return (v + 0) / 1000
            if (v ~ /ms$/) return v + 0
            if (v ~ /s$/) return (v + 0) * 1000
            return v + 0
        }
        /^ +50%/ { p50 = ms($2) }
        /^ +99%/ { p99 = ms($2) }
        / requests in / { requests = $1 }
        /Socket errors:/ { gsub(",", ""); errors += $4 + $6 + $8 + $10 }
        /Non-2xx or 3xx responses:/ { errors += $5 }
        END { printf "%s %.3f %d %.3f %d\n", rps, p99, errors, p50, requests }
    ' "$out"
}

monotonic() { python3 -c 'import time; print(f"{time.monotonic():.4f}")'; }
load_a() { # url
    local start
    if [ -n "${windows:-}" ]; then start=$(monotonic); fi
    load "$1" >>"$work/paired-a.txt"
    if [ -n "${windows:-}" ]; then echo "$start $(monotonic)" >>"$windows"; fi
}
# "count p50 p99" in ms of the main window's repaints that began within one of the windows.
paint_stats_within() { # windows-file
    awk 'NR == FNR { from[NR] = $1; to[NR] = $2; n = NR; next }
         { for (i = 1; i <= n; ++i) if ($2 >= from[i] && $2 < to[i]) { print $1; break } }' \
        "$1" "$work/frames.txt" | sort -n | awk '{ v[NR] = $1 } END {
        i50 = int(NR * 0.50); if (i50 < 1) i50 = 1; i99 = int(NR * 0.99); if (i99 < 1) i99 = 1
        printf "%d %.3f %.3f", NR, v[i50], v[i99] }'
}

load_at_start=$(cut -d' ' -f1-3 /proc/loadavg)
# Loads two URLs in turn, ROUNDS times, the first one first in odd rounds and second in even
# ones, so that both meet the machine's other work alike; prints for each the medians of the
# rounds: "rps-a p99-a errors-a rps-b p99-b errors-b" (errors summed).
# With $windows naming a file, the steady seconds at which each load of url-a began and ended
# are added to it ("start end"), the clock of the main window's repaint times.
paired() { # url-a url-b [extra wrk args for b...]
    local a=$1 b=$2
    shift 2
    : >"$work/paired-a.txt"
    : >"$work/paired-b.txt"
    for round in $(seq "$rounds"); do
        if [ $((round % 2)) -eq 1 ]; then
            load_a "$a"
            load "$b" "$@" >>"$work/paired-b.txt"
        else
            load "$b" "$@" >>"$work/paired-b.txt"
            load_a "$a"
        fi
    done
    for side in a b; do
        sort -n -k1,1 "$work/paired-$side.txt" | awk '{ r[NR] = $1; e += $3 } END { printf "%s ", r[int((NR + 1) / 2)] }'
        sort -n -k2,2 "$work/paired-$side.txt" | awk '{ p[NR] = $2; e += $3 } END { printf "%s %d ", p[int((NR + 1) / 2)], e }'
    done
    echo
}

port=$(free_port)
url=http://127.0.0.1:$port/api/status
server_args=(--port "$port")
if [ "${QLAB:-0}" = 1 ]; then
    qlab_port=$(free_port)
    mkfifo "$work/sim-input"
    "$sim_bin" --workspace "$root/tools/qlab-sim/demo-workspace.json" --port "$qlab_port" \
        --quiet-queries <"$work/sim-input" >"$work/sim.log" 2>&1 &
    pids+=($!)
    exec 7>"$work/sim-input"
    sleep 0.5
    server_args+=(--qlab-port "$qlab_port")
fi

# Waits up to 5 s for the status at the URL to show a cue playing; fails when it does not.
wait_playing() { # url
    for _ in $(seq 50); do
        curl -s --noproxy '*' "$1" | grep -q '"playingStatus":"play"' && return 0
        sleep 0.1
    done
    echo "note: the status does not show the stand-in's cue playing" >&2
    return 1
}

echo "== the show playing: $connections connections polling $url for ${duration}s"
start_server "$work/server-playing.log" "${server_args[@]}"
if [ "${QLAB:-0}" = 1 ]; then
    sleep 1
    echo go >&7
    wait_playing "$url" || true
fi
sleep 0.5
curl -s --noproxy '*' "$url" >"$work/status.json"

echo "== beside nginx, one worker, connections closed, serving the same $(wc -c <"$work/status.json") bytes;" \
     "$rounds rounds, in turn"
# nginx serving $work/status.json as the status route; sets nginx_url.
start_nginx() {
    local nginx_port
    nginx_port=$(free_port)
    mkdir -p "$work/nginx"
    cat >"$work/nginx.conf" <<EOF
$([ "$(id -u)" -eq 0 ] && echo "user root;")
worker_processes 1;
pid $work/nginx.pid;
error_log $work/nginx/error.log;
events { worker_connections 1024; }
http {
    access_log off;
    keepalive_timeout 0;
    client_body_temp_path $work/nginx;
    server {
        listen 127.0.0.1:$nginx_port;
        location = /api/status {
            default_type "application/json; charset=utf-8";
            add_header Cache-Control no-store;
            alias $work/status.json;
        }
    }
}
EOF
    "$nginx_bin" -c "$work/nginx.conf" -p "$work/nginx"
    nginx_url=http://127.0.0.1:$nginx_port/api/status
    for _ in $(seq 50); do
        curl -s --noproxy '*' -o /dev/null "$nginx_url" && break
        sleep 0.1
    done
}
stop_nginx() {
    kill "$(cat "$work/nginx.pid")"
    rm -f "$work/nginx.pid"
}
start_nginx
read -r vt_rps vt_p99 vt_errors ng_rps ng_p99 ng_errors < <(paired "$url" "$nginx_url")
stop_nginx
stop_server "$work/server-playing.log"
tick_max=$(awk '/^tick-late-max-ms/ {print $2}' "$work/server-playing.log")
tick_p99=$(awk '/^tick-late-p99-ms/ {print $2}' "$work/server-playing.log")

echo "== the show held still: 304 answers against 200s, $pairs pairs of ${pair_seconds} s rounds in turn"
port=$(free_port)
url=http://127.0.0.1:$port/api/status
start_server "$work/server-static.log" --port "$port" --static
tag=$(curl -s --noproxy '*' -D - -o /dev/null "$url" | awk -F': ' 'tolower($1) == "etag" {print $2}' | tr -d '\r')
# The bench server's CPU time (all its threads, user and system) in ms.
server_cpu_ms() { awk '{ print ($14 + $15) * 1000 / '"$(getconf CLK_TCK)"' }' "/proc/$server_pid/stat"; }
# One round; appends "rps p99 errors p50 requests cpu-ms" to the file.
costed_round() { # file url [extra wrk args...]
    local file=$1 before after figures
    shift
    before=$(server_cpu_ms)
    figures=$(load "$@")
    after=$(server_cpu_ms)
    echo "$figures $(awk -v a="$after" -v b="$before" 'BEGIN { print a - b }')" >>"$file"
}
# Each pair: a round with a tag that no longer matches (200, as a page asks once the status has
# changed) and one with the snapshot's own tag (304), so that the requests are alike and only
# the answers differ; the 200 first in odd pairs and second in even ones.
stale='"0000000000000000"'
: >"$work/rounds-200.txt"
: >"$work/rounds-304.txt"
full_duration=$duration
duration=$pair_seconds
for pair in $(seq "$pairs"); do
    if [ $((pair % 2)) -eq 1 ]; then
        costed_round "$work/rounds-200.txt" "$url" -H "If-None-Match: $stale"
        costed_round "$work/rounds-304.txt" "$url" -H "If-None-Match: $tag"
    else
        costed_round "$work/rounds-304.txt" "$url" -H "If-None-Match: $tag"
        costed_round "$work/rounds-200.txt" "$url" -H "If-None-Match: $stale"
    fi
done
duration=$full_duration
# The tag still names the snapshot: the 304 rounds were answered 304 throughout.
still_answer=$(curl -s --noproxy '*' -o /dev/null -w '%{http_code}' -H "If-None-Match: $tag" "$url")
stop_server "$work/server-static.log"
median_of() { sort -n | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else printf "%.4f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
column_median() { awk -v c="$2" '{ print $c }' "$1" | median_of; }
# CPU microseconds per answer of each round, as a seventh column.
for kind in 200 304; do
    awk '{ printf "%s %.2f\n", $0, ($5 > 0 ? 1000 * $6 / $5 : 0) }' "$work/rounds-$kind.txt" \
        >"$work/rounds-$kind.cost.txt"
done
ok_rps=$(column_median "$work/rounds-200.cost.txt" 1)
ok_p99=$(column_median "$work/rounds-200.cost.txt" 2)
ok_cost=$(column_median "$work/rounds-200.cost.txt" 7)
ok_errors=$(awk '{ e += $3 } END { print e + 0 }' "$work/rounds-200.txt")
nm_rps=$(column_median "$work/rounds-304.cost.txt" 1)
nm_p99=$(column_median "$work/rounds-304.cost.txt" 2)
nm_cost=$(column_median "$work/rounds-304.cost.txt" 7)
nm_errors=$(awk '{ e += $3 } END { print e + 0 }' "$work/rounds-304.txt")
# Each pair's ratios, 304 against 200 (CPU per answer, requests per second), and their medians.
paste -d' ' "$work/rounds-200.cost.txt" "$work/rounds-304.cost.txt" |
    awk '{ printf "%.4f %.4f\n", ($7 > 0 ? $14 / $7 : 99), ($1 > 0 ? $8 / $1 : 0) }' \
        >"$work/pair-ratios.txt"
pair_cost_ratio=$(column_median "$work/pair-ratios.txt" 1)
# The range of a column's values.
range_of() { awk -v c="$2" '{ print $c }' "$1" | sort -n | awk '{ v[NR] = $1 } END { printf "%.2f to %.2f", v[1], v[NR] }'; }
pair_cost_range=$(range_of "$work/pair-ratios.txt" 1)
pair_rps_ratio=$(column_median "$work/pair-ratios.txt" 2)
pair_rps_range=$(range_of "$work/pair-ratios.txt" 2)
pair_rounds=$(paste -d' ' "$work/rounds-200.cost.txt" "$work/rounds-304.cost.txt" |
    awk '{ printf "%.1f/%.1f ", $7, $14 }')
static_tick_max=$(awk '/^tick-late-max-ms/ {print $2}' "$work/server-static.log")

if [ "$animating" != 0 ]; then
    echo "== the animating phase: vantrel's main window plays the demo show under the same load"
    show_workspace "$root/tools/qlab-sim/demo-workspace.json"
    show_start "$build" "$work/workspace.json"
    show_connect
    sleep 2
    show_go
    url=http://127.0.0.1:$web_port/api/status
    an_played=1
    wait_playing "$url" || an_played=0
    curl -s --noproxy '*' "$url" >"$work/status.json"
    start_nginx
    vantrel_loads=$work/vantrel-loads.txt
    : >"$vantrel_loads"
    windows=$vantrel_loads
    load_start=$(monotonic)
    read -r an_rps an_p99 an_errors an_ng_rps an_ng_p99 an_ng_errors < <(paired "$url" "$nginx_url")
    load_end=$(monotonic)
    unset windows
    stop_nginx
    show_stop
    # The window's repaints while its own web service takes the load; beside them, those of the
    # whole phase, nginx's rounds included (when the two cores serve nginx and wrk instead).
    read -r an_frames _ an_paint_p99 <<<"$(paint_stats_within "$vantrel_loads")"
    read -r an_all_frames _ an_all_paint_p99 <<<"$(paint_stats "$load_start" "$load_end")"
fi

percent_of() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.1f", (b > 0 ? 100 * a / b : 0) }'; }
times_of() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 99) }'; }
ratio=$(percent_of "$vt_rps" "$ng_rps")
p99_ratio=$(times_of "$vt_p99" "$ng_p99")
echo
echo "load average at the start: $load_at_start ($(nproc) processors)"
printf '%-34s %12s %10s %8s\n' "" "requests/s" "p99 ms" "errors"
printf '%-34s %12s %10s %8s\n' "web service, show playing (200)" "$vt_rps" "$vt_p99" "$vt_errors"
printf '%-34s %12s %10s %8s\n' "nginx, same bytes from a file" "$ng_rps" "$ng_p99" "$ng_errors"
printf '%-34s %12s %10s %8s %12s\n' "web service, show still, 200" "$ok_rps" "$ok_p99" "$ok_errors" "$ok_cost us CPU"
printf '%-34s %12s %10s %8s %12s\n' "web service, show still, 304" "$nm_rps" "$nm_p99" "$nm_errors" "$nm_cost us CPU"
echo "web service / nginx: ${ratio}% of the requests per second, ${p99_ratio} times the p99"
echo "show still, the server's CPU us per answer of each pair (200/304): ${pair_rounds}"
echo "show still, 304 against 200, medians over the pairs: ${pair_cost_ratio} x the CPU per answer" \
     "(the pairs: ${pair_cost_range}), ${pair_rps_ratio} x the requests per second (${pair_rps_range})"
echo "main-thread tick late: at most ${tick_max} ms (p99 ${tick_p99} ms) while the show played," \
     "at most ${static_tick_max} ms while it was still"

failed=0
check() { # description condition
    if awk "BEGIN { exit !($2) }"; then
        echo "ok:     $1"
    else
        echo "MISSED: $1"
        failed=1
    fi
}
check "no errors" "$vt_errors + $ng_errors + $ok_errors + $nm_errors == 0"
check "the show held still: its tag answered 304 after the rounds" "$still_answer == 304"
check "at least 70% of nginx's requests per second" "$ratio >= 70"
check "p99 latency at most 1.5 times nginx's" "$p99_ratio <= 1.5"
check "304 answers at least as fast as 200s (medians over the pairs: <= 1.10 x the CPU per answer, >= 0.85 x the requests/s)" \
    "$pair_cost_ratio <= 1.10 && $pair_rps_ratio >= 0.85"
check "the tick never more than 50 ms late" "$tick_max <= 50 && $static_tick_max <= 50"
if [ "$animating" != 0 ]; then
    an_ratio=$(percent_of "$an_rps" "$an_ng_rps")
    an_p99_ratio=$(times_of "$an_p99" "$an_ng_p99")
    echo
    echo "the animating phase, the main window playing the demo show:"
    printf '%-34s %12s %10s %8s\n' "" "requests/s" "p99 ms" "errors"
    printf '%-34s %12s %10s %8s\n' "vantrel, main window playing" "$an_rps" "$an_p99" "$an_errors"
    printf '%-34s %12s %10s %8s\n' "nginx, same bytes from a file" "$an_ng_rps" "$an_ng_p99" "$an_ng_errors"
    echo "vantrel / nginx: ${an_ratio}% of the requests per second, ${an_p99_ratio} times the p99;" \
         "main window paint p99 ${an_paint_p99} ms over ${an_frames} repaints under vantrel's load" \
         "(${an_all_paint_p99} ms over ${an_all_frames} with nginx's rounds)"
    check "animating: the demo show played" "$an_played == 1"
    check "animating: no errors" "$an_errors + $an_ng_errors == 0"
    check "animating: at least 60% of nginx's requests per second" "$an_ratio >= 60"
    check "animating: p99 latency at most 2 times nginx's" "$an_p99_ratio <= 2"
    check "animating: main window paint p99 at most 8 ms" "$an_frames > 0 && $an_paint_p99 <= 8"
fi
exit "$failed"
