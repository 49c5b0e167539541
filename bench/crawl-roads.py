#!/usr/bin/env python3
"""Trials of the cue-tree crawls' roads to QLab, against qlab-sim as its own process and the
helpers below on loopback (not part of `make test`).

    bench/crawl-roads.py [--build BUILD_DIR] [SCENARIO...]

Scenarios (all by default):
  silent     qlab-sim --no-tcp, and on the same port's TCP side a listener that accepts, reads
             and never writes; the demo show, then 2,000 cues in groups of 100, each with three
             timeline refreshes. Target: both crawls complete within 5 s of connecting.
  junk       the same with a listener that answers everything with junk (framed and not).
  restart    qlab-sim serving one flat list of 2,000 cues, killed as the timeline's question for
             the list's children reaches it (both crawls under way, their questions out on its
             TCP stream) and started again 3 s, then 12 s later. Target: both crawls complete
             within 15 s of qlab-sim being back, with no refresh; the waveform preload ends
             complete (every audio file handed over). Also run once without the kill, for what
             the preload takes anyway (it asks a dozen questions a poll, over UDP).
  reset      the flat 2,000-cue list through a TCP proxy that resets the connection in the middle
             of the first big answer (UDP relayed as is). Target: both complete within 15 s.
  refreshes  one flat list of 5,000 cues, refreshed 60 times (REFRESHES) on one connection.
             Target: every crawl complete; one connection; resident memory reported through the
             run.
  slow       one flat list of 5,000 cues through a TCP proxy held to 24 KiB/s each way (a very
             poor Wi-Fi), its timeline refreshed once as it ends, while the mic plot still
             crawls: the answer listing the cues with their values arrives for most of a minute,
             and the mic plot's answers wait behind it. Then flat lists of 2,000 and 5,000 cues
             held to 200 KiB/s, then 1 MiB/s (UDP relayed as is). Target: both crawls complete,
             the refresh too (their times reported).
  held       one flat list of 2,000 cues through a TCP proxy that holds the answers of its first
             connection for 2.5 s, past the stream's 2 s wait for its first answer (5,000 cues:
             2.2 s); UDP relayed as is. Target: both crawls complete within 20 s of connecting,
             with no refresh.
Every scenario also reports the connections tried (target: at most 1 a second, counted by the
model and, where the helper listens, by it) and the model's largest resident memory.

Runs crawl-roads-bench (the show model as the program builds it, with a counting waveform
preloader) and qlab-sim from BUILD_DIR (default build-bench, a Release build with the test tree,
built here on demand; BENCH_SKIP_BUILD=1 uses what is built). Exits 1 when a target is missed.
"""
import argparse
import contextlib
import importlib.util
import json
import os
import queue
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
DEMO = os.path.join(ROOT, "tools", "qlab-sim", "demo-workspace.json")
REFRESHES = int(os.environ.get("REFRESHES", "60"))
# The slow links: each held to a rate each way, with the flat lists crawled through it, the
# timeline refreshes as each crawl of it ends, and how long (s) both crawls are waited for.
SLOW_LINKS = (("24 KiB/s", 24 * 1024, (5000,), 1, 720),
              ("200 KiB/s", 200 * 1024, (2000, 5000), 0, 180),
              ("1 MiB/s", 1024 * 1024, (2000, 5000), 0, 180))
HELD_LIMIT = 20   # s from connecting: both crawls complete after a held first answer


def generated_module():
    spec = importlib.util.spec_from_file_location(
        "generated_workspace", os.path.join(ROOT, "bench", "generated-workspace.py"))
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


def flat_show(count):
    return generated_module().generated_workspace(count)


def grouped_show(count, per_group=100):
    flat = flat_show(count)
    cues = flat["cueLists"][0]["cues"]
    groups = []
    for g, first in enumerate(range(0, count, per_group)):
        groups.append({"uniqueID": f"A{g:07d}-0000-4000-8000-000000000000",
                       "number": f"G{g + 1}", "name": f"Scene {g + 1}", "type": "Group",
                       "cues": cues[first:first + per_group]})
    flat["cueLists"][0]["cues"] = groups
    return flat


def audio_files(show):
    """How many distinct audio files the show's cues name."""
    files = set()

    def walk(cues):
        for cue in cues:
            if cue.get("type") in ("Audio", "Mic", "Video") and cue.get("fileTarget"):
                files.add(cue["fileTarget"])
            walk(cue.get("cues", []))

    for cue_list in show["cueLists"]:
        walk(cue_list["cues"])
    return len(files)


def free_port():
    """A port free for both UDP and TCP on loopback."""
    while True:
        tcp = socket.socket()
        tcp.bind(("127.0.0.1", 0))
        port = tcp.getsockname()[1]
        udp = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        try:
            udp.bind(("127.0.0.1", port))
            return port
        except OSError:
            continue
        finally:
            tcp.close()
            udp.close()


def loadavg():
    with open("/proc/loadavg") as f:
        return " ".join(f.read().split()[:3])


class QLabSim:
    """qlab-sim on `port`, started and killed at will. Every message it takes in is printed;
    wait_for_message() waits for one whose line holds a text."""

    def __init__(self, build, workspace_path, port, reply_port, tcp=True):
        self.args = [os.path.join(build, "tools", "qlab-sim", "qlab-sim"), "--workspace",
                     workspace_path, "--port", str(port), "--reply-port", str(reply_port)] + \
            ([] if tcp else ["--no-tcp"])
        self.process = None
        self.condition = threading.Condition()
        self.lines = []

    def start(self):
        self.process = subprocess.Popen(self.args, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        stderr=subprocess.STDOUT, text=True)
        for line in self.process.stdout:
            if "listening on UDP port" in line:
                break
        threading.Thread(target=self._read, args=(self.process,), daemon=True).start()

    def _read(self, process):
        for line in process.stdout:
            with self.condition:
                self.lines.append(line)
                self.condition.notify_all()

    def wait_for_message(self, text, timeout):
        with self.condition:
            return self.condition.wait_for(lambda: any(text in l for l in self.lines), timeout)

    def kill(self):
        if self.process and self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        with self.condition:
            self.lines = []


class Listener:
    """On QLab's TCP port where QLab does not answer: accepts and reads; stays silent or sends
    junk back for whatever comes. Counts the connections, with their times."""

    def __init__(self, port, junk):
        self.junk = junk
        self.accepts = []
        self.server = socket.socket()
        self.server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.server.bind(("127.0.0.1", port))
        self.server.listen(16)
        threading.Thread(target=self._accept, daemon=True).start()

    def _accept(self):
        while True:
            try:
                connection, _ = self.server.accept()
            except OSError:
                return
            self.accepts.append(time.monotonic())
            threading.Thread(target=self._serve, args=(connection,), daemon=True).start()

    def _serve(self, connection):
        with connection:
            while True:
                try:
                    data = connection.recv(65536)
                    if not data:
                        return
                    if self.junk:
                        connection.sendall(b"\xc0junk\xc0" + b"\x00\xffjunk" * 64)
                except OSError:
                    return

    def close(self):
        self.server.close()


class Proxy:
    """QLab's port in front of qlab-sim at `upstream`: TCP forwarded both ways, UDP datagrams
    relayed to qlab-sim as they are (its replies go straight to the model's reply port). What it
    does to TCP, as a poor network or a busy QLab would:
      reset_after  the first connection that has carried more than this many bytes towards the
                   client is reset (RST) right there;
      rate         each direction of each connection carries at most this many bytes a second;
      hold_first   the answers of the first connection are held this many seconds from its
                   accept, then sent (as a lost packet on Wi-Fi, or a QLab busy at connect)."""

    def __init__(self, port, upstream, reset_after=None, rate=None, hold_first=None):
        self.upstream = upstream
        self.reset_after = reset_after
        self.rate = rate
        self.hold_first = hold_first
        self.resets = []
        self.accepts = []
        self.server = socket.socket()
        self.server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.server.bind(("127.0.0.1", port))
        self.server.listen(16)
        self.udp = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.udp.bind(("127.0.0.1", port))
        threading.Thread(target=self._accept, daemon=True).start()
        threading.Thread(target=self._relay, daemon=True).start()

    def _relay(self):
        out = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        while True:
            try:
                data, _ = self.udp.recvfrom(65536)
            except OSError:
                return
            out.sendto(data, ("127.0.0.1", self.upstream))

    def _accept(self):
        while True:
            try:
                client, _ = self.server.accept()
            except OSError:
                return
            self.accepts.append(time.monotonic())
            try:
                qlab = socket.create_connection(("127.0.0.1", self.upstream))
            except OSError:
                client.close()
                continue
            held_until = self.accepts[-1] + self.hold_first \
                if self.hold_first and len(self.accepts) == 1 else None
            threading.Thread(target=self._pump, args=(client, qlab, False, None),
                             daemon=True).start()
            threading.Thread(target=self._pump, args=(qlab, client, True, held_until),
                             daemon=True).start()

    def _pump(self, source, target, towards_client, held_until):
        carried = 0
        started = time.monotonic()
        # Small pieces when the rate is held, so that it holds over a fiftieth of a second.
        piece = max(1024, self.rate // 50) if self.rate else 65536
        while True:
            try:
                data = source.recv(piece)
            except OSError:
                data = b""
            if not data:
                for s in (source, target):
                    try:
                        s.shutdown(socket.SHUT_RDWR)
                    except OSError:
                        pass
                return
            if held_until and time.monotonic() < held_until:
                time.sleep(held_until - time.monotonic())
            carried += len(data)
            if self.rate:
                ahead = carried / self.rate - (time.monotonic() - started)
                if ahead > 0:
                    time.sleep(ahead)
            if towards_client and self.reset_after and not self.resets and \
                    carried > self.reset_after:
                self.resets.append(time.monotonic())
                target.sendall(data[: len(data) // 2])
                target.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
                target.close()
                source.close()
                return
            try:
                target.sendall(data)
            except OSError:
                return

    def close(self):
        self.server.close()
        self.udp.close()


class Model:
    """crawl-roads-bench: the show model, its events read as they come."""

    def __init__(self, build, port, reply_port, seconds, refreshes=0):
        self.started = time.monotonic()
        self.process = subprocess.Popen(
            [os.path.join(build, "tests", "vantrel", "show", "crawl-roads-bench"), "--port",
             str(port), "--reply-port", str(reply_port), "--seconds", str(seconds),
             "--refreshes", str(refreshes)],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True,
            env=dict(os.environ, QT_QPA_PLATFORM="offscreen"))
        self.events = queue.Queue()
        self.log = []
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.process.stdout:
            try:
                event = json.loads(line)
            except ValueError:
                continue
            event["at"] = time.monotonic()
            self.log.append(event)
            self.events.put(event)
        self.events.put(None)

    def wait_for(self, test, timeout):
        """The first event from now that `test` accepts, or None."""
        deadline = time.monotonic() + timeout
        while True:
            try:
                event = self.events.get(timeout=max(0.01, deadline - time.monotonic()))
            except queue.Empty:
                return None
            if event is None:
                return None
            if test(event):
                return event
            if time.monotonic() > deadline:
                return None

    def stop(self):
        if self.process.poll() is None:
            self.process.stdin.close()
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()

    def states(self):
        return [e for e in self.log if e["event"] == "state"]

    def max_rss(self):
        return max((e["rss"] for e in self.states()), default=0)

    def connects(self):
        states = self.states()
        return int(states[-1]["connects"]) if states else 0

    def max_connects_per_second(self):
        """The most connections tried in any one second of the run."""
        states = self.states()
        most = 0
        for i, first in enumerate(states):
            for later in states[i + 1:]:
                if later["t"] - first["t"] > 1000:
                    break
                most = max(most, int(later["connects"] - first["connects"]))
        return most


def write_show(work, name, show):
    path = os.path.join(work, name + ".json")
    with open(path, "w") as f:
        json.dump(show, f)
    return path


def both_done(cues):
    """A test for a model's events: both crawls have ended complete since it was made."""
    done = {}

    def test(event):
        if event["event"] in ("timeline", "micPlot") and event["cues"] == cues \
                and not event["message"]:
            done[event["event"]] = event
        return len(done) == 2

    return test, done


def report(results, name, ok, **figures):
    line = {"scenario": name, "ok": ok, **figures, "loadavg": loadavg()}
    results.append(line)
    print(json.dumps(line, ensure_ascii=False), flush=True)


def scenario_foreign(build, work, results, junk):
    name = "junk" if junk else "silent"
    shows = [("demo", json.load(open(DEMO))), ("grouped-2000", grouped_show(2000))]
    for show_name, show in shows:
        path = write_show(work, show_name, show)
        playable = {"demo": None, "grouped-2000": 2000}[show_name]
        port, reply = free_port(), free_port()
        qlab = QLabSim(build, path, port, reply, tcp=False)
        qlab.start()
        listener = Listener(port, junk)
        model = Model(build, port, reply, seconds=40, refreshes=3)
        try:
            ends = {}
            deadline = time.monotonic() + 30
            while len(ends) < 2 and time.monotonic() < deadline:
                event = model.wait_for(lambda e: e["event"] in ("timeline", "micPlot"), 30)
                if event is None:
                    break
                if not event["message"] and event["cues"] > 0 and \
                        (playable is None or event["cues"] == playable):
                    ends.setdefault(event["event"], event)
            took = max((e["t"] for e in ends.values()), default=None)
            # The refreshes, and some seconds after, to see what is tried again.
            model.wait_for(lambda e: False, 12)
            span = (time.monotonic() - model.started)
            timeline_ends = [e for e in model.log if e["event"] == "timeline"]
            ok = len(ends) == 2 and took is not None and took <= 5000 and \
                all(not e["message"] for e in timeline_ends) and \
                model.max_connects_per_second() <= 1
            report(results, f"{name} {show_name}", ok,
                   bothComplete_ms=took,
                   complete_ms={k: int(e["t"]) for k, e in ends.items()},
                   refreshes_ms=[int(b["t"] - a["t"]) for a, b in
                                 zip(timeline_ends, timeline_ends[1:])],
                   refreshesComplete=all(not e["message"] for e in timeline_ends),
                   listenerAccepts=len(listener.accepts), span_s=round(span, 1),
                   modelConnects=model.connects(),
                   maxConnectsPerSecond=model.max_connects_per_second(),
                   maxRss_MB=round(model.max_rss(), 1))
        finally:
            model.stop()
            listener.close()
            qlab.kill()


def wait_for_preload(model, files, timeout=240):
    """When the model had handed over every audio file, or None."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        event = model.wait_for(lambda e: e["event"] == "state", 5)
        if event and event["preloaded"] >= files:
            return event["at"]
    return None


def scenario_restart(build, work, results):
    show = flat_show(2000)
    path = write_show(work, "flat-2000", show)
    files = audio_files(show)
    # Not killed first: what the crawls and the preload take on a QLab that stays.
    for away in (None, 3, 12):
        name = f"restart after {away} s" if away else "no restart"
        port, reply = free_port(), free_port()
        qlab = QLabSim(build, path, port, reply)
        qlab.start()
        model = Model(build, port, reply, seconds=300)
        try:
            if away:
                # Killed as the timeline's big question reaches it: both crawls under way.
                if not qlab.wait_for_message("children/valuesForKeys", 15):
                    report(results, name, False, error="no timeline question")
                    continue
                qlab.kill()
                time.sleep(away)
                qlab.start()
            back = time.monotonic() if away else model.started
            test, done = both_done(2000)
            model.wait_for(test, 60)
            took = {k: round((e["at"] - back) * 1000) for k, e in done.items()}
            preloaded_at = wait_for_preload(model, files)
            states = model.states()
            before_back = [e for e in model.log if e["at"] < back and
                           e["event"] in ("timeline", "micPlot")]
            ok = len(done) == 2 and max(took.values()) <= 15000 and \
                preloaded_at is not None and model.max_connects_per_second() <= 1
            report(results, name, ok,
                   endedBeforeBack=[(e["event"], e["cues"], e["message"]) for e in before_back],
                   completeAfterBack_ms=took,
                   preloaded=int(states[-1]["preloaded"]) if states else 0, audioFiles=files,
                   preloadCompleteAfterBack_s=round(preloaded_at - back, 1)
                   if preloaded_at else None,
                   streamLosses=int(states[-1]["losses"]) if states else 0,
                   modelConnects=model.connects(),
                   maxConnectsPerSecond=model.max_connects_per_second(),
                   maxRss_MB=round(model.max_rss(), 1))
        finally:
            model.stop()
            qlab.kill()


@contextlib.contextmanager
def behind_proxy(build, path, model_seconds, refreshes=0, **proxy_options):
    """qlab-sim serving PATH, a Proxy in front of its TCP port (PROXY_OPTIONS: reset_after, rate,
    hold_first) and the model following the proxy, its timeline refreshed REFRESHES times; all
    ended when the block is left."""
    port, upstream, reply = free_port(), free_port(), free_port()
    qlab = QLabSim(build, path, upstream, reply)
    qlab.start()
    proxy = Proxy(port, upstream, **proxy_options)
    model = Model(build, port, reply, seconds=model_seconds, refreshes=refreshes)
    try:
        yield proxy, model
    finally:
        model.stop()
        proxy.close()
        qlab.kill()


def road_figures(proxy, model):
    """What every proxied scenario reports of the roads the model took, and its memory."""
    states = model.states()
    return {"proxyAccepts": len(proxy.accepts), "modelConnects": model.connects(),
            "streamLosses": int(states[-1]["losses"]) if states else 0,
            "maxConnectsPerSecond": model.max_connects_per_second(),
            "maxRss_MB": round(model.max_rss(), 1)}


def scenario_reset(build, work, results):
    show = flat_show(2000)
    path = write_show(work, "flat-2000", show)
    files = audio_files(show)
    with behind_proxy(build, path, 240, reset_after=50_000) as (proxy, model):
        test, done = both_done(2000)
        model.wait_for(test, 60)
        reset = proxy.resets[0] if proxy.resets else None
        took = {k: round((e["at"] - reset) * 1000) for k, e in done.items()} if reset else {}
        preloaded_at = wait_for_preload(model, files)
        ok = reset is not None and len(done) == 2 and max(took.values()) <= 15000 and \
            model.max_connects_per_second() <= 1
        report(results, "reset mid-answer", ok,
               resetAfterConnect_ms=round((reset - model.started) * 1000) if reset else None,
               completeAfterReset_ms=took,
               preloadCompleteAfterReset_s=round(preloaded_at - reset, 1)
               if preloaded_at and reset else None,
               **road_figures(proxy, model))


def crawl_ends(model):
    """Every crawl end the model told, in order: which crawl, at what time, with how many cues and
    what message."""
    return [(e["event"], int(e["t"]), int(e["cues"]), e["message"]) for e in model.log
            if e["event"] in ("timeline", "micPlot")]


def scenario_slow(build, work, results):
    for rate_name, rate, counts, refreshes, limit in SLOW_LINKS:
        for count in counts:
            path = write_show(work, f"flat-{count}", flat_show(count))
            with behind_proxy(build, path, limit + 30, refreshes=refreshes,
                              rate=rate) as (proxy, model):
                test, done = both_done(count)
                timeline_ends = []

                def ended(event):
                    both = test(event)
                    if event["event"] == "timeline":
                        timeline_ends.append(event)
                    return both and len(timeline_ends) > refreshes

                model.wait_for(ended, limit)
                ends = crawl_ends(model)
                ok = len(done) == 2 and len(timeline_ends) > refreshes and \
                    all(not message for _, _, _, message in ends) and \
                    model.max_connects_per_second() <= 1
                report(results, f"slow link {rate_name} flat {count}", ok,
                       complete_ms={k: int(e["t"]) for k, e in done.items()},
                       refreshes_ms=[int(b["t"] - a["t"]) for a, b in
                                     zip(timeline_ends, timeline_ends[1:])],
                       ends=ends[:6], **road_figures(proxy, model))


def scenario_held(build, work, results):
    for count, hold in ((2000, 2.5), (5000, 2.2)):
        path = write_show(work, f"flat-{count}", flat_show(count))
        with behind_proxy(build, path, 90, hold_first=hold) as (proxy, model):
            test, done = both_done(count)
            model.wait_for(test, 60)
            took = {k: int(e["t"]) for k, e in done.items()}
            ok = len(done) == 2 and max(took.values()) <= HELD_LIMIT * 1000 and \
                model.max_connects_per_second() <= 1
            report(results, f"first answers held {hold} s, flat {count}", ok,
                   complete_ms=took, ends=crawl_ends(model)[:6],
                   **road_figures(proxy, model))


def scenario_refreshes(build, work, results):
    path = write_show(work, "flat-5000", flat_show(5000))
    port, reply = free_port(), free_port()
    qlab = QLabSim(build, path, port, reply)
    qlab.start()
    model = Model(build, port, reply, seconds=600, refreshes=REFRESHES)
    try:
        ends = []
        while len(ends) < REFRESHES + 1:
            event = model.wait_for(lambda e: e["event"] == "timeline", 60)
            if event is None:
                break
            ends.append(event)
        states = model.states()
        complete = [e for e in ends if e["cues"] == 5000 and not e["message"]]
        rss = [e["rss"] for e in states]
        ok = len(complete) == REFRESHES + 1 and model.connects() == 1
        report(results, f"{REFRESHES} refreshes of 5,000 cues", ok,
               crawls=len(ends), complete=len(complete),
               messages=sorted({e["message"] for e in ends if e["message"]}),
               median_ms=sorted(b["t"] - a["t"] for a, b in zip(ends, ends[1:]))[len(ends) // 2 - 1]
               if len(ends) > 2 else None,
               modelConnects=model.connects(),
               streamLosses=int(states[-1]["losses"]) if states else 0,
               # Through the run: after the first crawl, then at each further quarter.
               rss_MB=[round(rss[min(len(rss) - 1, len(rss) * q // 4)], 1) for q in range(5)]
               if rss else None,
               maxRss_MB=round(max(rss), 1) if rss else None)
    finally:
        model.stop()
        qlab.kill()


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--build", default=os.path.join(ROOT, "build-bench"))
    parser.add_argument("scenarios", nargs="*",
                        default=["silent", "junk", "restart", "reset", "refreshes", "slow", "held"])
    args = parser.parse_args()
    if os.environ.get("BENCH_SKIP_BUILD") != "1":
        configure = ["cmake", "-S", ROOT, "-B", args.build, "-DVANTREL_BUILD_TESTS=ON"]
        if not os.path.exists(os.path.join(args.build, "CMakeCache.txt")):
            configure.append("-DCMAKE_BUILD_TYPE=Release")
        subprocess.run(configure, check=True, stdout=subprocess.DEVNULL)
        subprocess.run(["cmake", "--build", args.build, "-j", str(len(os.sched_getaffinity(0))),
                        "--target", "crawl-roads-bench", "qlab-sim"],
                       check=True, stdout=subprocess.DEVNULL)
    results = []
    with tempfile.TemporaryDirectory(prefix="crawl-roads.") as work:
        for name in args.scenarios:
            if name in ("silent", "junk"):
                scenario_foreign(args.build, work, results, junk=name == "junk")
            elif name == "restart":
                scenario_restart(args.build, work, results)
            elif name == "reset":
                scenario_reset(args.build, work, results)
            elif name == "refreshes":
                scenario_refreshes(args.build, work, results)
            elif name == "slow":
                scenario_slow(args.build, work, results)
            elif name == "held":
                scenario_held(args.build, work, results)
            else:
                parser.error(f"no scenario {name}")
    return 0 if all(r["ok"] for r in results) else 1


if __name__ == "__main__":
    signal.signal(signal.SIGINT, signal.SIG_DFL)
    sys.exit(main())
