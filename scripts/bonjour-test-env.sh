#!/usr/bin/env bash
# Runs a command where real Bonjour works without touching the machine's network: in a network
# namespace of its own, with a veth pair of test addresses (198.18.0.1/24 and 198.18.0.2/24,
# a range set aside for tests) on which alone an avahi-daemon of our own announces.
#
#   scripts/bonjour-test-env.sh <command> [args...]      (as root)
#
# The command runs inside the namespace with VANTREL_BONJOUR_REQUIRED=1, so a Bonjour test
# fails instead of skipping when the daemon does not answer, and with VANTREL_AVAHI_CONF, the
# daemon's configuration file, so a test can restart the daemon. The system D-Bus is started when
# none runs (clients reach avahi-daemon over it). Everything started here is stopped, and the
# namespace removed, however the script ends. Exits with the command's status.
set -euo pipefail

if [ $# -lt 1 ]; then
    echo "usage: $0 <command> [args...]" >&2
    exit 2
fi
if [ "$(id -u)" -ne 0 ]; then
    echo "$0: needs root (network namespace, avahi-daemon)" >&2
    exit 1
fi
for tool in ip avahi-daemon avahi-browse dbus-daemon flock; do
    if ! command -v "$tool" >/dev/null; then
        echo "$0: $tool is missing (packages iproute2, avahi-daemon, avahi-utils, dbus)" >&2
        exit 1
    fi
done

# The daemon's pid file and its D-Bus name are machine-wide: one run at a time.
exec 9>/run/vantrel-bonjour-test.lock
flock -w 300 9

if avahi-daemon -c 2>/dev/null; then
    # Never stop or reuse a daemon that announces on the real interfaces.
    echo "$0: an avahi-daemon already runs on this machine; stop it first" >&2
    exit 1
fi

ns="vantrel-bonjour-$$"
workdir="$(mktemp -d)"
dbus_pid=""
avahi_started=""

cleanup() {
    set +e
    if [ -n "$avahi_started" ]; then
        ip netns exec "$ns" avahi-daemon -k 2>/dev/null
        for _ in $(seq 50); do
            avahi-daemon -c 2>/dev/null || break
            sleep 0.1
        done
    fi
    if [ -n "$dbus_pid" ]; then
        kill "$dbus_pid" 2>/dev/null
        for _ in $(seq 50); do
            kill -0 "$dbus_pid" 2>/dev/null || break
            sleep 0.1
        done
        rm -f /run/dbus/pid /run/dbus/system_bus_socket
    fi
    ip netns del "$ns" 2>/dev/null
    rm -rf "$workdir"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

ip netns add "$ns"
in_ns() { ip netns exec "$ns" "$@"; }
in_ns ip link set lo up
in_ns ip link add v0 type veth peer name v1
in_ns ip addr add 198.18.0.1/24 dev v0
in_ns ip addr add 198.18.0.2/24 dev v1
in_ns ip link set v0 up
in_ns ip link set v1 up

mkdir -p /run/dbus
if ! { [ -S /run/dbus/system_bus_socket ] && [ -f /run/dbus/pid ] &&
       kill -0 "$(cat /run/dbus/pid)" 2>/dev/null; }; then
    rm -f /run/dbus/pid /run/dbus/system_bus_socket # left by a bus that is gone
    dbus_pid="$(dbus-daemon --system --fork --print-pid)"
fi

cat >"$workdir/avahi-daemon.conf" <<'EOF'
[server]
allow-interfaces=v0
use-ipv6=no
enable-dbus=yes
[wide-area]
enable-wide-area=no
[publish]
publish-workstation=no
EOF
avahi_started=yes
in_ns avahi-daemon -f "$workdir/avahi-daemon.conf" -D --no-drop-root --no-chroot

ready=""
for _ in $(seq 100); do
    if avahi-browse -pt _vantrel._tcp >/dev/null 2>&1; then
        ready=yes
        break
    fi
    sleep 0.1
done
if [ -z "$ready" ]; then
    echo "$0: avahi-daemon did not come up on D-Bus" >&2
    exit 1
fi

status=0
# A test may stop the daemon and start it again with this configuration (inside the namespace).
in_ns env VANTREL_BONJOUR_REQUIRED=1 VANTREL_AVAHI_CONF="$workdir/avahi-daemon.conf" "$@" || status=$?
exit "$status"
