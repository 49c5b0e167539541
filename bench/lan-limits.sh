#!/usr/bin/env bash
# The LAN web service of the built program under hostile peers (not part of `make test`).
#
#   bench/lan-limits.sh [BUILD_DIR]
#
# Starts `vantrel` headless and runs bench/lan-limits.py against its web service: twenty small
# gzip bodies inflating to 10 MB paths and fingerprints; five gzip batches of 725,000 tiny
# items; 64 slow peers per client address sending a byte of their head every 5 s (from one
# address, then from two); 48 peers announcing 24 MiB batch bodies sent at 40 KiB/s; 16 silent
# peers from each of four addresses, reconnecting when closed; three heads announcing 64 MiB
# of bodies together, sent at 4 KiB per 0.1 s; 16 peers from each of four addresses trickling
# a byte of their head every 5 s, reconnecting (these three probed every 0.5 s); 16 peers from
# each of 16 IPv4 addresses, then from each of 20 IPv6 addresses (sixteen /64s), announcing
# 24 MiB batch bodies and sending one byte of them, reconnecting. Meanwhile a prober asks
# "/api/ready" every 100 ms from another address, and the program's resident memory is read from
# /proc. Then uploads kept at 36 KiB/s (above the least rate), each a 24 MiB batch, for 20 s
# while a phone asks "/api/status" as the status page does (2 s abort): 16 from one IPv6 host,
# the phone another host of its /64, asking every 0.5 s; 16 from each of 16 IPv4 addresses,
# reconnecting when closed, the phone beside them every 0.25 s; the same falling silent 2 to 6 s
# after each connect; and 320 peers from 20 addresses that read their /api/ready answers and
# keep their connections open past the service's linger; 1,000 connections a second that send
# nothing, from 64 addresses of the phone's /64 (the phone also reloads the page, gzip, every
# 8th time, here and in the phases after); 400 page loads a second, compressed, read to the end,
# from four addresses of that /64, for 20 s; 1,000 connections a second from its 64 addresses
# that ask for the page (53 KB, not compressed) with a receive buffer of 4 KiB, never read and
# close after 5 s, for 30 s (the namespace's send buffers held to 32 KiB meanwhile, so that most
# of the page stays with the server; the listen queue's overflows are printed); 256 readers of the page ("/", 53 KB, not compressed)
# from 16 addresses of that /64 reading 512 bytes every 10 s, renewed every 25 s and at once
# when closed, for 60 s (the namespace's send buffers held to 32 KiB meanwhile, so that most of
# the page stays with the server), while another phone of the /64 on poor Wi-Fi reads the page
# at 4 KiB/s again and again. Last, a normal batch of 200 two-minute stereo waveforms must land.
#
# Targets: every /api/ready, and every phone's status and page, answered 200 within 1 s, none
# failing (the phone's slowest answer is printed); the slow phone's every page whole; resident
# growth under 100 MB after each attack and under 160 MB during it; the batch answered
# {"ok":true} and listed in the inventory. Exits 1 when a target is missed. Takes about eight
# minutes. LAN_LIMITS_ONLY="words,words" runs only the phases whose names hold one of them.
#
# The program and its peers run in a network namespace of their own (unshare --net, root or a
# user namespace), where only the loopback interface exists, its MTU Ethernet's and Wi-Fi's
# (1500 bytes): no packet can leave the machine, and the program's Bonjour and QLab traffic
# stays inside. BUILD_DIR defaults to build-bench
# (shared with the other benches), a Release build when new; only the `vantrel` target is built.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-bench}

if [ -z "${LAN_LIMITS_INSIDE:-}" ]; then
    echo "== building vantrel in $build"
    configure=()
    [ -f "$build/CMakeCache.txt" ] || configure+=(-DCMAKE_BUILD_TYPE=Release)
    cmake -S "$root" -B "$build" "${configure[@]}" >/dev/null
    cmake --build "$build" -j "$(nproc)" --target vantrel >/dev/null
    build_type=$(grep -s '^CMAKE_BUILD_TYPE:' "$build/CMakeCache.txt" | cut -d= -f2 || true)
    [ "$build_type" = Release ] || echo "note: $build is a '${build_type:-unknown}' build, not Release" >&2
    namespace=(unshare --net)
    [ "$(id -u)" -eq 0 ] || namespace=(unshare --user --map-root-user --net)
    LAN_LIMITS_INSIDE=1 exec "${namespace[@]}" "$0" "$build"
fi

# Inside the namespace: loopback only, at the MTU of a LAN, with the IPv6 addresses of one LAN
# host (lan-limits.py's IPV6_ADDRESSES): one in each of sixteen /64s, four more in the first;
# and of one /64 (lan-limits.py's LAN_UPLOADER, LAN_PHONE, SLOW_PHONE, FLOOD_ADDRESSES and
# READER_ADDRESSES): an uploader, two phones, and a host with 64 addresses and 16 more.
ip link set lo up
ip link set lo mtu 1500
{
    for i in $(seq 1 16); do printf 'addr add fd00:0:0:%x::1/128 dev lo nodad\n' "$i"; done
    for i in 2 3 4 5; do printf 'addr add fd00:0:0:1::%x/128 dev lo nodad\n' "$i"; done
    printf 'addr add fd00:0:0:99::%s/128 dev lo nodad\n' 2 20 21
    for i in $(seq 0 63); do printf 'addr add fd00:0:0:99::1:%x/128 dev lo nodad\n' "$i"; done
    for i in $(seq 0 15); do printf 'addr add fd00:0:0:99::2:%x/128 dev lo nodad\n' "$i"; done
} | ip -batch -
program=$build/src/vantrel/app/vantrel
[ -x "$program" ] || { echo "no program at $program" >&2; exit 2; }

work=$(mktemp -d "${TMPDIR:-/tmp}/lan-limits.XXXXXX")
pid=
cleanup() {
    set +e
    [ -n "$pid" ] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

port=8787
printf '{"format":"vantrel-defaults","version":1,"values":{"httpServicePort":{"integer":"%s"},"httpServiceEnabled":{"bool":true}}}\n' \
    "$port" >"$work/defaults.json"
HOME=$work XDG_CONFIG_HOME=$work/config XDG_RUNTIME_DIR=$work QT_QPA_PLATFORM=offscreen \
    VANTREL_DEFAULTS_FILE=$work/defaults.json "$program" >"$work/vantrel.log" 2>&1 &
pid=$!

for _ in $(seq 100); do
    curl -s --noproxy '*' --max-time 1 "http://127.0.0.1:$port/api/ready" >/dev/null 2>&1 && break
    sleep 0.2
done
curl -s --noproxy '*' --max-time 1 "http://127.0.0.1:$port/api/ready" >/dev/null ||
    { echo "vantrel did not serve /api/ready:" >&2; cat "$work/vantrel.log" >&2; exit 2; }

python3 "$root/bench/lan-limits.py" "$pid" "$port"
