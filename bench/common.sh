# What the benches share; sourced by them, never run.
#
#   bench_require COMMAND:PACKAGE...   installs the Debian packages of missing commands with
#                                      apt-get (as root), else exits 2 naming them
#   bench_build [--tests] BUILD_DIR TARGET...
#                                      builds the targets (a no-op when up to date); a new folder
#                                      becomes a Release build, an existing one keeps its type;
#                                      --tests switches the test tree on (the bench servers live
#                                      there). BENCH_SKIP_BUILD=1 uses what is built already.
#   free_port [tcp|udp]                a free loopback port
#   bench_work NAME                    makes the work folder $work (NAME.XXXXXX under TMPDIR)
#                                      and an empty $pids; at exit kills the processes in $pids
#                                      (pids+=("$!")), runs bench_stop if the script defines
#                                      one (for processes it knows otherwise), waits for them
#                                      and removes the folder

bench_require() {
    local missing=() entry
    for entry in "$@"; do
        command -v "${entry%%:*}" >/dev/null || [ -x "/usr/sbin/${entry%%:*}" ] ||
            missing+=("${entry#*:}")
    done
    [ ${#missing[@]} -gt 0 ] || return 0
    if [ "$(id -u)" -ne 0 ]; then
        echo "missing ${missing[*]} (Debian packages); install them or run as root" >&2
        exit 2
    fi
    echo "== installing ${missing[*]}"
    DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}" >/dev/null
}

bench_build() {
    local configure=()
    if [ "$1" = --tests ]; then
        configure+=(-DVANTREL_BUILD_TESTS=ON)
        shift
    fi
    local build=$1
    shift
    if [ "${BENCH_SKIP_BUILD:-0}" != 1 ]; then
        echo "== building $* in $build"
        [ -f "$build/CMakeCache.txt" ] || configure+=(-DCMAKE_BUILD_TYPE=Release)
        cmake -S "$root" -B "$build" "${configure[@]}" >/dev/null
        cmake --build "$build" -j "$(nproc)" --target "$@" >/dev/null
    fi
    local build_type
    build_type=$(grep -s '^CMAKE_BUILD_TYPE:' "$build/CMakeCache.txt" | cut -d= -f2 || true)
    [ "$build_type" = Release ] || echo "note: $build is a '${build_type:-unknown}' build, not Release" >&2
}

free_port() { # tcp|udp
    python3 -c 'import socket,sys; s=socket.socket(socket.AF_INET, socket.SOCK_DGRAM if sys.argv[1:]==["udp"] else socket.SOCK_STREAM); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])' "$@"
}

bench_work() { # NAME
    work=$(mktemp -d "${TMPDIR:-/tmp}/$1.XXXXXX")
    pids=()
    trap bench_cleanup EXIT
}

bench_cleanup() {
    set +e
    for pid in "${pids[@]}"; do
        kill "$pid" 2>/dev/null
    done
    if declare -F bench_stop >/dev/null; then
        bench_stop
    fi
    wait 2>/dev/null
    rm -rf "$work"
}
