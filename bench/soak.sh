#!/usr/bin/env bash
# Soak test of the two programs together over a long run (not part of `make test`).
#
#   bench/soak.sh [BUILD_DIR]
#
# On loopback only: qlab-sim plays a workspace of 20 short generated audio files, cues that
# auto-follow one another and a Start cue that begins the chain again, so the show loops until
# the end, losing a fifth of its replies (--drop-rate 0.2); every 10 s the playhead is moved.
# vantrel follows it (offscreen, web service and status page on, a free port), vantrel-uploader
# (offscreen) reads the cue paths from qlab-sim over OSC (VANTREL_QLAB_OSC) and sends their
# waveforms to vantrel ("uploaderPort"), and 50 clients poll /api/status every 250 ms with
# If-None-Match, as the page does. Every minute each file's modification time changes, so the
# uploader encodes and sends the whole set again.
#
# Targets, after WARMUP seconds (default 120) of a DURATION seconds run (default 600):
#   - no process exits;
#   - resident memory (VmRSS) of vantrel and of the uploader grows by at most MEMORY_GROWTH_MB
#     (default 10): the peak of the last minute against the peak of the first minute;
#   - their descriptor counts (/proc/PID/fd, without the eventfds of threads, which a thread
#     pool starts and ends with its work) do not grow: counted at the end of the warm-up and at
#     the end, each time with the pollers paused (the fewest over 5 s after 3 s of pause), so
#     that no connection is in flight;
#   - at 20 moments and at the end, the playing and next cue numbers of /api/status equal
#     qlab-sim's status (first running cue, playhead) within 1 s;
#   - 30 s after each minute's change, vantrel's inventory holds every file with its new
#     fingerprint.
# Every measured value is printed beside its target; the script exits 1 when one is missed.
# CPUS (a taskset list such as 2-3) pins every program it starts; DROP_RATE (0.2) sets
# qlab-sim's loss. It stops by itself, ends only
# the processes it started and removes its folder however it ends.
#
# Needs ffmpeg and python3. BUILD_DIR defaults to build-bench (shared with the other benches),
# a Release build when new.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-bench}

for tool in ffmpeg python3; do
    command -v "$tool" >/dev/null || { echo "missing $tool" >&2; exit 2; }
done

echo "== building vantrel, vantrel-uploader and qlab-sim in $build"
configure=()
[ -f "$build/CMakeCache.txt" ] || configure+=(-DCMAKE_BUILD_TYPE=Release)
cmake -S "$root" -B "$build" "${configure[@]}" >/dev/null
cmake --build "$build" -j "$(nproc)" --target vantrel vantrel-uploader qlab-sim >/dev/null
build_type=$(grep -s '^CMAKE_BUILD_TYPE:' "$build/CMakeCache.txt" | cut -d= -f2 || true)
[ "$build_type" = Release ] || echo "note: $build is a '${build_type:-unknown}' build, not Release" >&2

work=$(mktemp -d "${TMPDIR:-/tmp}/soak.XXXXXX")
# The measuring script starts and ends the programs itself (by pid); this removes the folder.
trap 'rm -rf "$work"' EXIT

export SOAK_VANTREL=$build/src/vantrel/app/vantrel
export SOAK_UPLOADER=$build/src/uploader/vantrel-uploader
export SOAK_SIM=$build/tools/qlab-sim/qlab-sim
export SOAK_WORK=$work
python3 - <<'PY'
import http.client, json, os, re, signal, socket, subprocess, sys, threading, time

work = os.environ["SOAK_WORK"]
duration = float(os.environ.get("DURATION", 600))
warmup = float(os.environ.get("WARMUP", 120))
memory_bound_mb = float(os.environ.get("MEMORY_GROWTH_MB", 10))
cpus = os.environ.get("CPUS", "")
drop_rate = os.environ.get("DROP_RATE", "0.2")
files_count, clients, poll_interval = 20, 50, 0.25
change_period, inventory_delay, cue_checks = 60.0, 30.0, 20
if warmup + change_period > duration:
    sys.exit(f"DURATION ({duration:g} s) must leave a minute after WARMUP ({warmup:g} s)")

def free_port(kind):
    with socket.socket(socket.AF_INET, kind) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]

def free_udp_and_tcp_port():
    """A port free for both: qlab-sim listens on its UDP port and on the same TCP port."""
    while True:
        port = free_port(socket.SOCK_DGRAM)
        try:
            with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
                s.bind(("127.0.0.1", port))
            return port
        except OSError:
            continue

# The audio files and the workspace: cues 1 to 20 auto-follow one another, 21 starts 1 again.
audio = os.path.join(work, "audio")
os.makedirs(audio)
paths = []
for i in range(1, files_count + 1):
    path = os.path.join(audio, f"soak-{i:02d}.wav")
    seconds = 3 + i % 4
    subprocess.run(["ffmpeg", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                    f"sine=frequency={200 + 20 * i}:duration={seconds}", "-ac", "2", "-ar",
                    "22050", path], check=True)
    paths.append(path)
cues = [{"number": str(i), "name": f"Track {i}", "type": "Audio", "fileTarget": path,
         "duration": 3 + i % 4, "continueMode": 2} for i, path in enumerate(paths, 1)]
cues.append({"number": str(files_count + 1), "name": "Again", "type": "Start", "cueTarget": "1"})
workspace = {"uniqueID": "SOAK-WORKSPACE", "displayName": "Soak.qlab5",
             "cueLists": [{"uniqueID": "SOAK-MAIN", "name": "Main", "cues": cues}]}
with open(os.path.join(work, "workspace.json"), "w") as f:
    json.dump(workspace, f)

sim_port, web_port = free_udp_and_tcp_port(), free_port(socket.SOCK_STREAM)
# QLab's replies go to a free port of their own: on 53001 another vantrel running on this machine
# at the same time would take them.
reply_port = free_port(socket.SOCK_DGRAM)
environment = dict(os.environ, QT_QPA_PLATFORM="offscreen")
for name in ["XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR", "HOME"]:
    folder = os.path.join(work, name.lower())
    os.makedirs(folder, mode=0o700)
    environment[name] = folder

def defaults_file(name, values):
    path = os.path.join(work, name)
    with open(path, "w") as f:
        json.dump({"format": "vantrel-defaults", "version": 1, "values": values}, f)
    return path

vantrel_defaults = defaults_file("vantrel.json", {
    "qlabHost": {"string": "127.0.0.1"}, "qlabPort": {"integer": str(sim_port)},
    "httpServiceEnabled": {"bool": True}, "httpServicePort": {"integer": str(web_port)}})
uploader_defaults = defaults_file("uploader.json", {"uploaderPort": {"integer": str(web_port)}})

started = []  # (name, Popen), ended by pid at the end

def start(name, command, env, **options):
    pinned = ["taskset", "-c", cpus] + command if cpus else command
    process = subprocess.Popen(pinned, env=env, **options)
    started.append((name, process))
    return process

def stop_all():
    for _, process in started:
        if process.poll() is None:
            process.send_signal(signal.SIGTERM)
    for _, process in started:
        try:
            process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()

misses = []
def report(label, value, target, ok):
    print(f"  {label:<52} {value:>16}   target {target}{'' if ok else '   MISSED'}")
    if not ok:
        misses.append(label)

try:
    sim = start("qlab-sim", [os.environ["SOAK_SIM"], "--workspace",
                             os.path.join(work, "workspace.json"), "--port", str(sim_port), "--reply-port", str(reply_port),
                             "--quiet-queries", "--drop-rate", drop_rate, "--seed", "1"],
                environment, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                stderr=subprocess.DEVNULL, text=True, bufsize=1)
    # Status blocks of qlab-sim's console: the playhead line, then a line per running cue.
    status_lock = threading.Condition()
    status_blocks = []
    def read_sim():
        block = None
        for line in sim.stdout:
            if line.startswith("  playhead:") or line.startswith("  no workspace"):
                block = [line.rstrip("\n")]
                with status_lock:
                    status_blocks.append(block)
                    status_lock.notify_all()
            elif block is not None and re.match(r"  (running|paused) ", line):
                with status_lock:
                    block.append(line.rstrip("\n"))
    threading.Thread(target=read_sim, daemon=True).start()

    def sim_command(text):
        try:
            sim.stdin.write(text + "\n")
            sim.stdin.flush()
        except BrokenPipeError:
            sys.exit(f"qlab-sim ended (exit status {sim.wait()})")

    follows = {c["number"]: cues[i + 1]["number"] for i, c in enumerate(cues)
               if c.get("continueMode") == 2 and i + 1 < len(cues)}

    def sim_status():
        """(first running cue number, next cue number), None for none. The next cue is the one
        the playing cue auto-follows into, else the playhead, as Vantrel shows them."""
        with status_lock:
            seen = len(status_blocks)
            sim_command("status")
            if not status_lock.wait_for(lambda: len(status_blocks) > seen, timeout=2):
                return ("?", "?")
        time.sleep(0.05)  # the block's other lines come with it
        with status_lock:
            block = list(status_blocks[-1])
        number = lambda text: (re.match(r'(\S+) "', text) or [None, None])[1]
        playhead = block[0][len("  playhead: "):] if block[0].startswith("  playhead:") else ""
        running = [number(re.sub(r"^  (running|paused) +", "", l)) for l in block[1:]]
        playing = running[0] if running else None
        if playing in follows:
            return (playing, follows[playing])
        return (playing, None if playhead in ("", "(end)") else number(playhead))

    def osc_to_sim(address):
        def padded(text):
            data = text.encode() + b"\0"
            return data + b"\0" * (-len(data) % 4)
        with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
            s.sendto(padded(address) + padded(","), ("127.0.0.1", sim_port))

    vantrel = start("vantrel", [os.environ["SOAK_VANTREL"]],
                    dict(environment, VANTREL_DEFAULTS_FILE=vantrel_defaults,
                         VANTREL_QLAB_REPLY_PORT=str(reply_port)),
                    stdout=open(os.path.join(work, "vantrel.log"), "w"), stderr=subprocess.STDOUT)

    def request(method, path, headers=None, timeout=5, source="127.0.0.1"):
        connection = http.client.HTTPConnection("127.0.0.1", web_port, timeout=timeout,
                                                source_address=(source, 0))
        try:
            connection.request(method, path, headers=headers or {})
            response = connection.getresponse()
            return response.status, response.getheader("ETag"), response.read()
        finally:
            connection.close()

    for _ in range(100):
        try:
            if request("GET", "/api/ready")[0] == 200:
                break
        except OSError:
            pass
        time.sleep(0.1)
    else:
        sys.exit("vantrel did not start: see its output\n" +
                 open(os.path.join(work, "vantrel.log")).read()[-2000:])
    request("POST", "/api/connect")
    sim_command("go")

    uploader = start("vantrel-uploader", [os.environ["SOAK_UPLOADER"]],
                     dict(environment, VANTREL_DEFAULTS_FILE=uploader_defaults,
                          VANTREL_QLAB_OSC=f"127.0.0.1:{sim_port}"),
                     stdout=open(os.path.join(work, "uploader.log"), "w"),
                     stderr=subprocess.STDOUT)

    # The page's clients: each asks every 250 ms with the tag of its last answer.
    stop_polling = threading.Event()
    pause_polling = threading.Event()
    poll_counts = {"200": 0, "304": 0, "failed": 0}
    counts_lock = threading.Lock()
    def client(source):
        tag = None
        next_at = time.monotonic()
        while not stop_polling.is_set():
            if pause_polling.is_set():
                stop_polling.wait(0.1)
                next_at = time.monotonic()
                continue
            try:
                code, new_tag, _ = request("GET", "/api/status",
                                           {"If-None-Match": tag} if tag else {}, timeout=2,
                                           source=source)
                kind = str(code)
                if code == 200 and new_tag:
                    tag = new_tag
            except OSError:
                kind = "failed"
            with counts_lock:
                poll_counts[kind] = poll_counts.get(kind, 0) + 1
            next_at += poll_interval
            stop_polling.wait(max(0, next_at - time.monotonic()))
    # From four loopback addresses, as a room of browsers comes from many: the service takes
    # at most 16 connections from one address.
    pollers = [threading.Thread(target=client, args=(f"127.0.0.{2 + k % 4}",), daemon=True)
               for k in range(clients)]
    for poller in pollers:
        poller.start()

    def vantrel_status():
        try:
            code, _, body = request("GET", "/api/status")
            status = json.loads(body)
        except (OSError, ValueError) as error:
            return ("?", str(error))
        playing = status.get("playing") or []
        plain = lambda number: number[1:] if number and number.startswith("#") else number
        return (plain(playing[0].get("number")) if playing else None,
                plain(status.get("next", {}).get("number")))

    def cues_agree():
        """Whether vantrel shows qlab-sim's cues within 1 s; the last pair seen otherwise."""
        deadline = time.monotonic() + 1
        while True:
            expected, shown = sim_status(), vantrel_status()
            if expected == shown or time.monotonic() >= deadline:
                return expected == shown, expected, shown
            time.sleep(0.1)

    def proc_value(pid, field):
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith(field + ":"):
                    return int(line.split()[1])
        return 0

    watched = {"vantrel": vantrel, "vantrel-uploader": uploader}

    def lasting_descriptors(pid):
        """The descriptors of a process but its threads' event notifiers (eventfd): pooled
        threads start with the work and end 30 s after it, taking theirs along."""
        folder = f"/proc/{pid}/fd"
        count = 0
        for entry in os.listdir(folder):
            try:
                if os.readlink(os.path.join(folder, entry)) != "anon_inode:[eventfd]":
                    count += 1
            except OSError:
                pass
        return count

    def quiet_descriptors():
        """Each program's fewest lasting descriptors over 5 s with no status poll in flight:
        the uploader's own work (a scan of qlab-sim every few seconds, sends to vantrel) opens
        descriptors for a moment, which a leak keeps and a passing exchange does not."""
        pause_polling.set()
        time.sleep(3)
        counts = {}
        for _ in range(20):
            for name, process in watched.items():
                try:
                    count = lasting_descriptors(process.pid)
                except OSError:
                    continue
                counts[name] = min(count, counts.get(name, count))
            time.sleep(0.25)
        pause_polling.clear()
        return counts
    quiet_before = None
    samples = []  # (t, {name: (rss kB, fds)})
    exits = {}
    cue_results = []
    inventory_results = []
    pending_inventory = []  # (check time, fingerprints expected)
    begin = time.monotonic()
    cue_times = [warmup + (duration - warmup) * k / cue_checks for k in range(cue_checks)]
    next_change = change_period
    next_playhead = 10.0
    playhead_step = 0
    print(f"== soak: {duration:g} s (warm-up {warmup:g} s), vantrel on port {web_port}, "
          f"qlab-sim on port {sim_port}")
    while True:
        t = time.monotonic() - begin
        if t >= duration:
            break
        for name, process in started:
            if process.poll() is not None and name not in exits:
                exits[name] = (round(t), process.returncode)
                print(f"  {name} exited at {t:.0f} s with {process.returncode}")
        sample = {}
        for name, process in watched.items():
            if process.poll() is None:
                try:
                    sample[name] = (proc_value(process.pid, "VmRSS"),
                                    len(os.listdir(f"/proc/{process.pid}/fd")))
                except OSError:
                    pass
        samples.append((t, sample))
        if t >= next_change:
            stamp = int(time.time())
            for path in paths:
                os.utime(path, (stamp, stamp))
            expected = {os.path.basename(p): f"{os.path.getsize(p)}|{stamp}.0" for p in paths}
            pending_inventory.append((next_change + inventory_delay, next_change, expected))
            next_change += change_period
        if t >= next_playhead:
            playhead_step += 1
            osc_to_sim(f"/playhead/{playhead_step * 7 % (files_count + 1) + 1}")
            next_playhead += 10
        while pending_inventory and t >= pending_inventory[0][0]:
            _, changed_at, expected = pending_inventory.pop(0)
            if changed_at >= warmup:
                try:
                    code, _, body = request("GET", "/api/waveform/inventory")
                    held = json.loads(body).get("files", {}) if code == 200 else {}
                except (OSError, ValueError):
                    held = {}
                stale = [n for n, fp in expected.items() if held.get(n) != fp]
                inventory_results.append((changed_at, len(expected) - len(stale)))
        if quiet_before is None and t >= warmup - 5:
            quiet_before = quiet_descriptors()
        while cue_times and t >= cue_times[0]:
            cue_times.pop(0)
            cue_results.append((t,) + cues_agree())
        time.sleep(1)
    cue_results.append((duration,) + cues_agree())
    quiet_after = quiet_descriptors()

    stop_polling.set()
    for poller in pollers:
        poller.join(timeout=5)
    # Changes whose check falls after the end are not counted.

    print("== results")
    report("processes that exited", str(len(exits)) +
           (" (" + ", ".join(f"{n} at {t} s: {c}" for n, (t, c) in exits.items()) + ")"
            if exits else ""), "0", not exits)
    first = [s for t, s in samples if warmup <= t < warmup + 60]
    last = [s for t, s in samples if t >= duration - 60]
    for name in watched:
        def pick(rows, index, choose):
            values = [row[name][index] for row in rows if name in row]
            return choose(values) if values else None
        rss_first, rss_last = pick(first, 0, max), pick(last, 0, max)
        fd_first, fd_last = (quiet_before or {}).get(name), quiet_after.get(name)
        if None in (rss_first, rss_last, fd_first, fd_last):
            report(f"{name}: samples", "none", "a minute after warm-up and at the end", False)
            continue
        growth = (rss_last - rss_first) / 1024
        report(f"{name}: resident memory growth (MB)",
               f"{growth:+.1f} ({rss_first // 1024}->{rss_last // 1024})",
               f"<= {memory_bound_mb:g}", growth <= memory_bound_mb)
        report(f"{name}: descriptors (peak {pick(last, 1, max)} while polled)",
               f"{fd_first}->{fd_last}", "no growth", fd_last <= fd_first)
    agreeing = sum(1 for r in cue_results if r[1])
    report("cue checks where /api/status equals qlab-sim",
           f"{agreeing}/{len(cue_results)}", f"{len(cue_results)}/{len(cue_results)}",
           agreeing == len(cue_results) and len(cue_results) == cue_checks + 1)
    for t, ok, expected, shown in cue_results:
        if not ok:
            print(f"    at {t:.0f} s qlab-sim (playing, next) {expected}, vantrel {shown}")
    for changed_at, fresh in inventory_results:
        report(f"inventory 30 s after the change at {changed_at:.0f} s",
               f"{fresh}/{files_count} files", f"{files_count}/{files_count}",
               fresh == files_count)
    if not inventory_results:
        report("inventory checks after warm-up", "none", ">= 1", False)
    with counts_lock:
        print("  status polls: " + ", ".join(f"{n} {kind}" for kind, n in
                                              sorted(poll_counts.items())))
finally:
    stop_all()

if misses:
    print("MISSED: " + "; ".join(misses))
    sys.exit(1)
print("all targets met")
PY
