#!/usr/bin/env python3
"""The web service of a running vantrel under hostile LAN peers it must withstand: each attack
runs for a bounded time while a prober asks "/api/ready" every 100 ms (every 500 ms beside the
attacks on its connection slots and request budget) from another loopback address, or, beside
uploads kept at the least rate and answered peers that keep their connections open, a phone asks
"/api/status" as the status page does; the program's resident memory is read from /proc. Then a
normal batch of 200 two-minute waveforms must still land.

    lan-limits.py PID PORT

Only loopback is ever a target (127.0.0.1, with peers bound to other 127.0.0.0/8 addresses; ::1,
with peers bound to the fd00::/8 addresses the script gives the loopback interface). Run by
bench/lan-limits.sh, which starts the program in a network namespace of its own.
Prints one line per attack and exits 1 when a target is missed.
"""
import gzip
import json
import multiprocessing
import os
import resource
import selectors
import socket
import statistics
import struct
import sys
import time

PID = int(sys.argv[1])
PORT = int(sys.argv[2])
HOST = "127.0.0.1"

# Targets: what the service must keep while an attack runs.
READY_LIMIT = 1.0          # seconds, slowest /api/ready answer
GROWTH_LIMIT_MB = 100      # resident growth left after an attack
PEAK_GROWTH_LIMIT_MB = 160  # resident growth at any time during one


def rss_mb(field="VmRSS"):
    with open(f"/proc/{PID}/status") as status:
        for line in status:
            if line.startswith(field + ":"):
                return int(line.split()[1]) / 1024
    raise SystemExit("vantrel is gone")


def connect(source="127.0.0.1", timeout=10):
    """A connection from source to the service: to ::1 from an IPv6 address, else to HOST."""
    family = socket.AF_INET6 if ":" in source else socket.AF_INET
    sock = socket.socket(family, socket.SOCK_STREAM)
    sock.settimeout(timeout)
    sock.bind((source, 0))
    sock.connect(("::1" if family == socket.AF_INET6 else HOST, PORT))
    return sock


def read_all(sock):
    data = b""
    try:
        while True:
            chunk = sock.recv(65536)
            if not chunk:
                break
            data += chunk
    except OSError:
        pass
    return data


def host_header(source):
    return f"[::1]:{PORT}" if ":" in source else f"{HOST}:{PORT}"


def request(method, path, body=b"", source="127.0.0.1", timeout=60, headers=""):
    sock = connect(source, timeout)
    head = (f"{method} {path} HTTP/1.1\r\nHost: {host_header(source)}\r\n{headers}"
            f"Content-Length: {len(body)}\r\n\r\n")
    sock.sendall(head.encode() + body)
    answer = read_all(sock)
    sock.close()
    status = int(answer.split(b" ", 2)[1]) if answer.startswith(b"HTTP/1.1 ") else 0
    return status, answer.split(b"\r\n\r\n", 1)[-1]


def probe(stop, report, period, phone, page_every=0):
    """GET /api/ready every period seconds until stop is set, or with phone (a source address)
    GET /api/status from there as the status page does (given up after 2 s), and with
    page_every the page itself, gzip, every page_every-th time, as a reload does; reports each
    answer's time, the failures and the peak resident memory. Runs in a process of its own, so
    that the attacks' work in this one never delays it."""
    times, failures, peak, asked = [], 0, 0.0, 0
    while not stop.is_set():
        started = time.monotonic()
        asked += 1
        try:
            if phone and page_every and asked % page_every == 0:
                status, body = request("GET", "/", source=phone, timeout=2,
                                       headers="Accept-Encoding: gzip\r\n")
                answered = status == 200 and gzip.decompress(body).startswith(b"<!")
            elif phone:
                status, body = request("GET", "/api/status", source=phone, timeout=2)
                answered = status == 200
            else:
                status, body = request("GET", "/api/ready", timeout=5)
                answered = status == 200 and body == b'{"ok":true}'
            if answered:
                times.append(time.monotonic() - started)
            else:
                failures += 1
        except OSError:
            failures += 1
        peak = max(peak, rss_mb())
        time.sleep(max(0.0, period - (time.monotonic() - started)))
    report.put((times, failures, peak))


results = []


# LAN_LIMITS_ONLY="words,words": only the phases whose names hold one of them.
ONLY = [words for words in os.environ.get("LAN_LIMITS_ONLY", "").split(",") if words]


def phase(name, attack, period=0.1, phone=None, page_every=0):
    """Runs attack() with a prober (or a phone) beside it; records latency and memory."""
    if ONLY and not any(words in name for words in ONLY):
        return
    before = rss_mb()
    stop, report = multiprocessing.Event(), multiprocessing.Queue()
    prober = multiprocessing.Process(target=probe, args=(stop, report, period, phone, page_every))
    prober.start()
    time.sleep(0.3)
    note, met = attack(), True
    if isinstance(note, tuple):  # what the attack itself must meet, and its note
        met, note = note
    time.sleep(1.0)  # a last second of probes after the attack
    stop.set()
    times, failures, peak = report.get()
    prober.join()
    after = rss_mb()
    times = sorted(times)
    slowest = times[-1] if times else float("inf")
    median = statistics.median(times) if times else float("inf")
    ok = (met and failures == 0 and slowest <= READY_LIMIT
          and after - before <= GROWTH_LIMIT_MB and peak - before <= PEAK_GROWTH_LIMIT_MB)
    results.append(ok)
    asked = "phone" if phone else "ready"
    print(f"{name:<34} {asked}: {len(times):4d} answers, median {median * 1000:6.1f} ms, slowest "
          f"{slowest * 1000:7.1f} ms, {failures} failed | RSS {before:6.1f} -> peak "
          f"{peak:6.1f} -> {after:6.1f} MB | {note} | {'ok' if ok else 'MISSED'}",
          flush=True)


def quiet():
    time.sleep(3)
    return "nothing else runs"


def long_paths():
    # Twenty small gzip bodies that inflate to one huge path (or fingerprint) each.
    bodies = []
    for key in ("path", "fingerprint"):
        item = {"path": "/show/a.wav", "duration": 1, "left": [1]}
        item[key] = "/" + "p" * 10_000_000
        bodies.append(gzip.compress(json.dumps(item).encode()))

    def attack():
        statuses = [request("POST", "/api/waveform/batch", bodies[i % 2], source="127.0.0.2")[0]
                    for i in range(20)]
        return f"{len(bodies[0]) // 1024} KB gzip each, answers {sorted(set(statuses))}"
    return attack


def tiny_items():
    # 725,000 tiny items in one small gzip body, sent five times.
    text = '{"waveforms":[' + ",".join(['{"path":"/a","duration":1,"left":[1]}'] * 725_000) + "]}"
    body = gzip.compress(text.encode(), 9)
    return lambda: send_tiny_items(body)


def send_tiny_items(body):
    statuses, slowest = [], 0.0
    for _ in range(5):
        started = time.monotonic()
        statuses.append(request("POST", "/api/waveform/batch", body, source="127.0.0.2")[0])
        slowest = max(slowest, time.monotonic() - started)
    return f"{len(body) // 1024} KB gzip, answers {sorted(set(statuses))}, slowest {slowest:.2f} s"


def slow_clients(addresses, seconds=25):
    # 64 peers per address, each sending one byte of a head every 5 s.
    def attack():
        peers, refused, closed_after = [], 0, []
        for address in addresses:
            for _ in range(64):
                try:
                    peers.append([connect(address, timeout=0.5), time.monotonic(), None])
                except OSError:
                    refused += 1
        head = b"GET /api/ready HTTP/1.1\r\nX-Slow: " + b"z" * 64
        end = time.monotonic() + seconds
        step = 0
        while time.monotonic() < end:
            for peer in peers:
                if peer[2] is not None:
                    continue
                sock = peer[0]
                try:
                    sock.send(head[step % len(head):step % len(head) + 1])
                    sock.settimeout(0.01)
                    data = sock.recv(4096)
                    if data.startswith(b"HTTP/1.1 503"):
                        peer[2] = "refused"
                    elif not data:
                        peer[2] = time.monotonic() - peer[1]
                except socket.timeout:
                    pass
                except OSError:
                    peer[2] = time.monotonic() - peer[1]
            step += 1
            time.sleep(5)
        held = [p[2] for p in peers if isinstance(p[2], float)]
        refused += sum(1 for p in peers if p[2] == "refused")
        still = sum(1 for p in peers if p[2] is None)
        for peer in peers:
            peer[0].close()
        longest = f"{max(held):.1f}" if held else "-"
        return (f"{len(peers)} peers: {refused} refused at once, {len(held)} closed by the server "
                f"(longest held {longest} s), {still} still open at the end")
    return attack


def batch_head(size):
    return (f"POST /api/waveform/batch HTTP/1.1\r\nHost: {HOST}:{PORT}\r\n"
            f"Content-Length: {size}\r\n\r\n").encode()


def slow_bodies(addresses, per_address, size, seconds):
    """per_address peers from each address announce a batch body of size bytes and send 4 KiB
    of it every 0.1 s (40 KiB/s, above the least rate) for seconds. Returns how each ended:
    None (still sending), "503" or "closed"."""
    head = batch_head(size)
    peers = []
    for address in addresses:
        for _ in range(per_address):
            sock = connect(address)
            sock.sendall(head)
            sock.settimeout(0.001)
            peers.append([sock, None])
    end = time.monotonic() + seconds
    chunk = b" " * 4096
    while time.monotonic() < end:
        started = time.monotonic()
        for peer in peers:
            if peer[1] is not None:
                continue
            try:
                data = peer[0].recv(4096)
                peer[1] = "503" if data.startswith(b"HTTP/1.1 503") else "closed"
                peer[0].close()
                continue
            except socket.timeout:
                pass
            except OSError:
                peer[1] = "closed"
                continue
            try:
                peer[0].send(chunk)
            except OSError:
                peer[1] = "closed"
        time.sleep(max(0.0, 0.1 - (time.monotonic() - started)))
    for peer in peers:
        peer[0].close()
    return [peer[1] for peer in peers]


def buffered_bodies():
    # 48 peers from three addresses (the rest of the slots stays free for the prober), each
    # announcing a 24 MiB batch.
    ends = slow_bodies(("127.0.0.2", "127.0.0.3", "127.0.0.4"), 16, 24 * 1024 * 1024, 20)
    return (f"48 peers of 24 MiB: {ends.count('503')} answered 503, {ends.count(None)} still "
            f"sending within the budget")


def announced_bodies():
    # Three heads announcing 64 MiB of requests together, all but a byte: once that filled the
    # request budget.
    third = (64 << 20) // 3
    size = third - len(batch_head(third))

    def attack():
        ends = slow_bodies(("127.0.0.2", "127.0.0.3", "127.0.0.4"), 1, size, 25)
        return (f"3 heads announcing {3 * third} bytes: {ends.count(None)} still sending, "
                f"{ends.count('503')} answered 503, {ends.count('closed')} closed")
    return attack


def held_slots(trickle, seconds=25):
    """16 peers from each of four addresses (the cap per address; once every slot of the
    service), for `seconds`: silent, or sending one byte of a head every 5 s. A peer that the
    server closes connects again at once, as an attacker would."""
    addresses = ("127.0.0.2", "127.0.0.3", "127.0.0.4", "127.0.0.5")
    head = b"GET /api/ready HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: " + b"z" * 64

    def open_peer(address):
        try:
            sock = connect(address, timeout=0.5)
            sock.setblocking(False)
            return {"sock": sock, "address": address, "since": time.monotonic(), "sent": 0}
        except OSError:
            return {"sock": None, "address": address, "since": time.monotonic(), "sent": 0}

    def attack():
        peers = [open_peer(address) for address in addresses for _ in range(16)]
        closed, refused, held = 0, 0, []
        end = time.monotonic() + seconds
        next_byte = time.monotonic()
        while time.monotonic() < end:
            now = time.monotonic()
            send_byte = trickle and now >= next_byte
            if send_byte:
                next_byte = now + 5
            for i, peer in enumerate(peers):
                sock = peer["sock"]
                if sock is None:
                    peers[i] = open_peer(peer["address"])
                    continue
                try:
                    data = sock.recv(4096)  # the server's end, or its 503
                    ended = True
                    refused += data.startswith(b"HTTP/1.1 503")
                except BlockingIOError:
                    ended = False
                except OSError:
                    ended = True
                if ended:
                    closed += 1
                    held.append(now - peer["since"])
                    sock.close()
                    peers[i] = open_peer(peer["address"])
                    continue
                if send_byte:
                    try:
                        sock.send(head[peer["sent"] % len(head):][:1])
                        peer["sent"] += 1
                    except OSError:
                        pass
            time.sleep(0.05)
        for peer in peers:
            if peer["sock"] is not None:
                peer["sock"].close()
        longest = f"{max(held):.1f}" if held else "-"
        return (f"64 peers on 4 addresses, reconnecting: {closed} closed by the server "
                f"({refused} with 503; longest held {longest} s)")
    return attack


def slow_body_slots(addresses, seconds=25):
    """16 peers from each address (the per-client cap), each announcing a 24 MiB batch and
    sending one byte of it, for `seconds`: more than every slot of the service. A peer that the
    server closes connects again at once, as a LAN host with many addresses can."""
    head = batch_head(24 * 1024 * 1024) + b"{"

    def open_peer(address):
        family = socket.AF_INET6 if ":" in address else socket.AF_INET
        try:
            sock = socket.socket(family, socket.SOCK_STREAM)
            sock.settimeout(0.5)
            sock.bind((address, 0))
            sock.connect(("::1" if family == socket.AF_INET6 else HOST, PORT))
            sock.sendall(head)
            sock.setblocking(False)
        except OSError:
            sock = None
        return {"sock": sock, "address": address, "since": time.monotonic()}

    def attack():
        peers = [open_peer(address) for address in addresses for _ in range(16)]
        closed, refused, held = 0, 0, []
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            now = time.monotonic()
            for i, peer in enumerate(peers):
                sock = peer["sock"]
                if sock is None:
                    peers[i] = open_peer(peer["address"])
                    continue
                try:
                    data = sock.recv(4096)  # the server's end, or its 503
                    refused += data.startswith(b"HTTP/1.1 503")
                except BlockingIOError:
                    continue
                except OSError:
                    pass
                closed += 1
                held.append(now - peer["since"])
                sock.close()
                peers[i] = open_peer(peer["address"])
            time.sleep(0.05)
        for peer in peers:
            if peer["sock"] is not None:
                peer["sock"].close()
        longest = f"{max(held):.1f}" if held else "-"
        return (f"{len(peers)} peers on {len(addresses)} addresses, reconnecting: {closed} closed "
                f"by the server ({refused} with 503; longest held {longest} s)")
    return attack


def uploads_at_rate(addresses, per_address=16, seconds=20, silent_after=None):
    """per_address peers from each address announce a 24 MiB batch and send 3.6 KiB of it every
    0.1 s (36 KiB/s, above the least rate) for `seconds`; with silent_after, a peer falls silent
    2 to 6 s after its connect and stays so until it is closed. A peer that the server closes
    or refuses connects again at its next turn, as a stranger on the LAN would."""
    head = batch_head(24 * 1024 * 1024)
    chunk = b" " * 3686

    def open_peer(peer, now):
        try:
            sock = connect(peer["address"], timeout=0.5)
            sock.sendall(head)
            sock.setblocking(False)
        except OSError:
            return False
        peer["sock"], peer["since"] = sock, now
        return True

    def attack():
        peers = [{"address": address, "sock": None, "since": 0.0,
                  "silent": None if silent_after is None else 2 + (i % 5)}
                 for address in addresses for i in range(per_address)]
        connects = refused = closed = 0
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            started = time.monotonic()
            for peer in peers:
                sock = peer["sock"]
                if sock is not None:
                    try:
                        data = sock.recv(4096)  # the server's end, or its answer
                        refused += data.startswith(b"HTTP/1.1 503")
                        ended = True
                    except BlockingIOError:
                        ended = False
                    except OSError:
                        ended = True
                    if ended:
                        closed += 1
                        sock.close()
                        peer["sock"] = None
                        continue  # again at its next turn
                elif open_peer(peer, started):
                    connects += 1
                else:
                    continue
                if peer["silent"] is not None and started - peer["since"] >= peer["silent"]:
                    continue
                try:
                    peer["sock"].send(chunk)
                except OSError:
                    pass
            time.sleep(max(0.0, 0.1 - (time.monotonic() - started)))
        for peer in peers:
            if peer["sock"] is not None:
                peer["sock"].close()
        return (f"{len(peers)} peers on {len(addresses)} addresses: {connects} connections, "
                f"{refused} answered 503, {closed - refused} closed unanswered")
    return attack


def answered_and_kept_open(addresses, per_address=16, seconds=20, hold=2.2):
    """per_address peers from each address ask /api/ready, read the answer and keep the
    connection open for `hold` seconds, longer than the service lingers, then ask again on a new
    one: every slot is held by answered connections that never close of their own."""
    def attack():
        peers = [{"address": address, "sock": None, "since": 0.0}
                 for address in addresses for _ in range(per_address)]
        asked = failed = 0
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            now = time.monotonic()
            for peer in peers:
                if peer["sock"] is not None and now - peer["since"] < hold:
                    continue
                if peer["sock"] is not None:
                    peer["sock"].close()
                    peer["sock"] = None
                try:
                    sock = connect(peer["address"], timeout=0.5)
                    sock.sendall(f"GET /api/ready HTTP/1.1\r\nHost: {HOST}:{PORT}\r\n\r\n".encode())
                    sock.setblocking(False)
                    peer["sock"], peer["since"] = sock, now
                    asked += 1
                except OSError:
                    failed += 1
            time.sleep(0.05)
        for peer in peers:
            if peer["sock"] is not None:
                peer["sock"].close()
        return f"{len(peers)} peers on {len(addresses)} addresses: {asked} asked, {failed} not connected"
    return attack


def silent_flood(addresses, rate=1000, seconds=20, hold=10):
    """Opens `rate` connections a second, in turn from each of the addresses, that send nothing,
    for `seconds`; each is kept until the server closes it or `hold` seconds have passed, as
    one host of a LAN with many addresses can. Success: the flood could not keep the phone out."""
    def attack():
        selector = selectors.DefaultSelector()
        opened = closed_by_server = failed = 0
        kept = []  # (opened at, socket), oldest first
        start = time.monotonic()
        end = start + seconds
        while time.monotonic() < end:
            now = time.monotonic()
            while opened < int((now - start) * rate):
                sock = socket.socket(socket.AF_INET6, socket.SOCK_STREAM)
                sock.setblocking(False)
                try:
                    sock.bind((addresses[opened % len(addresses)], 0))
                    sock.connect_ex(("::1", PORT))
                except OSError:
                    failed += 1
                    sock.close()
                    opened += 1
                    continue
                selector.register(sock, selectors.EVENT_READ)
                kept.append((now, sock))
                opened += 1
            for key, _ in selector.select(timeout=0):
                try:
                    data = key.fileobj.recv(4096)
                except BlockingIOError:
                    continue
                except OSError:
                    data = b""
                if not data:  # the server closed it (a connect not yet taken in reads nothing)
                    closed_by_server += 1
                    selector.unregister(key.fileobj)
                    key.fileobj.close()
            while kept and (kept[0][1].fileno() < 0 or now - kept[0][0] >= hold):
                sock = kept.pop(0)[1]
                if sock.fileno() >= 0:
                    selector.unregister(sock)
                    sock.close()
            time.sleep(0.001)
        left = [sock for _, sock in kept if sock.fileno() >= 0]
        for sock in left:
            selector.unregister(sock)
            sock.close()
        selector.close()
        took = time.monotonic() - start
        return (f"{opened} silent connections in {took:.0f} s ({opened / took:.0f}/s) from "
                f"{len(addresses)} addresses: {closed_by_server} closed by the server, "
                f"{failed} not made")
    return attack


def with_small_send_buffers(run):
    """run() with the namespace's send buffers held to 32 KiB, as on a host with smaller buffers
    than Linux here lets grow (4 MiB): most of an answer that is not read then stays with the
    server instead of in the kernel."""
    with open("/proc/sys/net/ipv4/tcp_wmem") as limits:
        send_buffers = limits.read()
    with open("/proc/sys/net/ipv4/tcp_wmem", "w") as limits:
        limits.write("4096 16384 32768")
    try:
        return run()
    finally:
        with open("/proc/sys/net/ipv4/tcp_wmem", "w") as limits:
            limits.write(send_buffers)


def listen_overflows():
    """How often this namespace's listen queues have overflowed (a peer's connection attempt
    dropped)."""
    with open("/proc/net/netstat") as netstat:
        lines = [line.split() for line in netstat if line.startswith("TcpExt:")]
    return int(lines[1][lines[0].index("ListenOverflows")])


def page_loads(addresses, rate=400, seconds=20):
    """Loads the page `rate` times a second, compressed as every browser asks for it, in turn
    from each of the addresses, for `seconds`: each load reads its answer to the end. Success:
    the loads could not keep the phone out."""
    request_bytes = {address: (f"GET / HTTP/1.1\r\nHost: {host_header(address)}\r\n"
                               "Accept-Encoding: gzip, deflate\r\n\r\n").encode()
                     for address in addresses}

    def attack():
        selector = selectors.DefaultSelector()
        opened = whole = 0
        failures = {}  # why: how many
        overflows = listen_overflows()
        start = time.monotonic()
        end = start + seconds
        while time.monotonic() < end or (selector.get_map() and time.monotonic() < end + 10):
            now = time.monotonic()
            while now < end and opened < int((now - start) * rate):
                address = addresses[opened % len(addresses)]
                opened += 1
                sock = socket.socket(socket.AF_INET6, socket.SOCK_STREAM)
                sock.setblocking(False)
                try:
                    sock.bind((address, 0))
                    sock.connect_ex(("::1", PORT))
                except OSError:
                    failures["not made"] = failures.get("not made", 0) + 1
                    sock.close()
                    continue
                selector.register(sock, selectors.EVENT_WRITE,
                                  {"request": request_bytes[address], "answer": b"", "since": now})
            for key, events in selector.select(timeout=0.001):
                sock, load = key.fileobj, key.data
                ended = False
                if events & selectors.EVENT_WRITE:
                    try:
                        sock.send(load["request"])
                        selector.modify(sock, selectors.EVENT_READ, load)
                    except OSError:
                        ended = True
                else:
                    try:
                        chunk = sock.recv(65536)
                        load["answer"] += chunk
                        ended = not chunk
                    except BlockingIOError:
                        pass
                    except OSError:
                        ended = True
                if not ended and now - load["since"] < 10:
                    continue
                selector.unregister(sock)
                sock.close()
                head, _, body = load["answer"].partition(b"\r\n\r\n")
                try:
                    ok = head.startswith(b"HTTP/1.1 200") and gzip.decompress(body).startswith(b"<!")
                except (OSError, EOFError):
                    ok = False
                whole += ok
                if not ok:
                    why = head[9:12].decode() if head.startswith(b"HTTP/1.1 ") else "no answer"
                    failures[why] = failures.get(why, 0) + 1
        if selector.get_map():
            failures["not answered in 10 s"] = len(selector.get_map())
        for key in list(selector.get_map().values()):
            key.fileobj.close()
        selector.close()
        failed = ", ".join(f"{count} {why}" for why, count in sorted(failures.items())) or "none"
        return (f"{opened} compressed page loads in {seconds} s ({opened / seconds:.0f}/s) from "
                f"{len(addresses)} addresses: {whole} whole, failed: {failed}; "
                f"{listen_overflows() - overflows} listen overflows")
    return attack


def unread_page_asks(addresses, rate=1000, seconds=30, hold=5):
    """Opens `rate` connections a second, in turn from each of the addresses, that ask for the
    page without gzip (53 KB) with a receive buffer of 4 KiB, never read and close after `hold`
    seconds, for `seconds`, the send buffers held small meanwhile (so that the page stays with
    the server). Success: they could not keep the phone out."""
    request_bytes = {address: page_request(address) for address in addresses}

    def attack():
        return with_small_send_buffers(asks)

    def asks():
        selector = selectors.DefaultSelector()
        opened = asked = failed = reset = 0
        overflows = listen_overflows()
        kept = []  # (opened at, socket), oldest first
        start = time.monotonic()
        end = start + seconds

        def close(sock):
            nonlocal reset
            try:
                selector.unregister(sock)  # never taken in: its connect still pending
            except KeyError:
                pass
            reset += tcp_state(sock) not in (1, 2)  # no longer established: the server ended it
            sock.close()

        while time.monotonic() < end:
            now = time.monotonic()
            while opened < int((now - start) * rate):
                address = addresses[opened % len(addresses)]
                opened += 1
                sock = socket.socket(socket.AF_INET6, socket.SOCK_STREAM)
                sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
                sock.setblocking(False)
                try:
                    sock.bind((address, 0))
                    sock.connect_ex(("::1", PORT))
                except OSError:
                    failed += 1
                    sock.close()
                    continue
                selector.register(sock, selectors.EVENT_WRITE, address)
                kept.append((now, sock))
            for key, _ in selector.select(timeout=0):
                sock = key.fileobj
                selector.unregister(sock)  # never read
                try:
                    sock.send(request_bytes[key.data])
                    asked += 1
                except OSError:
                    failed += 1
            while kept and now - kept[0][0] >= hold:
                close(kept.pop(0)[1])
            time.sleep(0.001)
        for _, sock in kept:
            close(sock)
        selector.close()
        took = time.monotonic() - start
        return (f"{opened} connections in {took:.0f} s ({opened / took:.0f}/s) from "
                f"{len(addresses)} addresses: {asked} asked for the page unread, {reset} ended by "
                f"the server, {failed} failed; {listen_overflows() - overflows} listen overflows")
    return attack


def tcp_state(sock):
    """The kernel's TCP state of a socket (1: established)."""
    return struct.unpack("B", sock.getsockopt(socket.IPPROTO_TCP, socket.TCP_INFO, 1))[0]


def page_request(source):
    return f"GET / HTTP/1.1\r\nHost: {host_header(source)}\r\n\r\n".encode()


def load_page_slowly(source, rate):
    """A phone on poor Wi-Fi loads the page, not compressed, with a receive buffer of 8 KiB,
    reading a quarter of rate bytes every 0.25 s. How it ended ("whole", "cut short", or the
    error), and how long it took."""
    started = time.monotonic()
    sock = socket.socket(socket.AF_INET6, socket.SOCK_STREAM)
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 8192)
    sock.settimeout(5)
    answer, ended = b"", "cut short"
    try:
        sock.bind((source, 0))
        sock.connect(("::1", PORT))
        sock.sendall(page_request(source))
        while True:
            step = time.monotonic()
            chunk = sock.recv(rate // 4)
            if not chunk:
                break
            answer += chunk
            time.sleep(max(0.0, 0.25 - (time.monotonic() - step)))
    except OSError as error:
        ended = type(error).__name__
    finally:
        sock.close()
    head, _, body = answer.partition(b"\r\n\r\n")
    length = [int(line.split(b":")[1]) for line in head.split(b"\r\n")
              if line.lower().startswith(b"content-length:")]
    if head.startswith(b"HTTP/1.1 200") and length and len(body) == length[0]:
        ended = "whole"
    return ended, time.monotonic() - started


def load_pages_slowly(stop, out, source, rate):
    """Loads the page slowly again and again until stop is set; each outcome to out. Runs in a
    process of its own."""
    while not stop.is_set():
        out.put(load_page_slowly(source, rate))


def slow_readers(addresses, per_address=16, seconds=60, renew=25, read=512, every=10,
                 phone_reader=None, phone_rate=4096):
    """per_address peers from each address ask for the page ("/", not compressed: 53 KB) with a
    receive buffer of 4 KiB, so that their kernel takes in little of it, and read `read` bytes
    of it every `every` seconds; each is renewed `renew` seconds after its connect, and one that
    the server closes connects again at once. Meanwhile, with
    phone_reader (an address), a phone on poor Wi-Fi loads the page, not compressed, reading it
    at phone_rate bytes a second, again and again: it must get every page whole.

    Linux here lets a send buffer grow to 4 MiB, so the kernel would take in the whole page for
    a reader that reads none of it, and the readers would hold nothing of the server's; for the
    attack the namespace's send buffers may grow to 32 KiB only, as on a host with smaller
    buffers, so most of the page stays with the server."""
    def open_reader(peer, now):
        sock = socket.socket(socket.AF_INET6, socket.SOCK_STREAM)
        sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
        sock.settimeout(0.5)
        try:
            sock.bind((peer["address"], 0))
            sock.connect(("::1", PORT))
            sock.sendall(page_request(peer["address"]))
            sock.setblocking(False)
        except OSError:
            sock.close()
            peer["sock"] = None
            return False
        peer.update(sock=sock, since=now, next_read=now + every)
        return True

    def attack():
        return with_small_send_buffers(readers_and_phone)

    def readers_and_phone():
        peers = [{"address": address, "sock": None} for address in addresses
                 for _ in range(per_address)]
        connects = renewed = closed = 0
        loads = []
        phone = None
        if phone_reader:
            results_queue, phone_stop = multiprocessing.Queue(), multiprocessing.Event()
            phone = multiprocessing.Process(target=load_pages_slowly, args=(
                phone_stop, results_queue, phone_reader, phone_rate))
            phone.start()
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            now = time.monotonic()
            for peer in peers:
                sock = peer["sock"]
                if sock is not None and tcp_state(sock) != 1:  # closed or reset by the server
                    closed += 1
                    sock.close()
                    sock = peer["sock"] = None
                elif sock is not None and now - peer["since"] >= renew:
                    renewed += 1
                    sock.close()
                    sock = peer["sock"] = None
                if sock is None:
                    connects += open_reader(peer, now)
                    continue
                if now >= peer["next_read"]:
                    peer["next_read"] = now + every
                    try:
                        sock.recv(read)
                    except OSError:
                        pass
            time.sleep(0.1)
        for peer in peers:
            if peer["sock"] is not None:
                peer["sock"].close()
        note = (f"{len(peers)} readers on {len(addresses)} addresses: {connects} connects, "
                f"{closed} closed by the server, {renewed} renewed")
        if phone is None:
            return note
        phone_stop.set()
        while phone.is_alive() or not results_queue.empty():
            try:
                loads.append(results_queue.get(timeout=1))
            except Exception:  # queue.Empty: the last load is still coming
                pass
        phone.join()
        complete = [took for ended, took in loads if ended == "whole"]
        others = sorted(ended for ended, _ in loads if ended != "whole")
        slowest = f"{max(complete):.1f}" if complete else "-"
        note += (f"; a phone reading the page at {phone_rate // 1024} KiB/s: {len(complete)} of "
                 f"{len(loads)} loads whole (slowest {slowest} s){', ' if others else ''}"
                 f"{', '.join(others)}")
        return (bool(loads) and len(complete) == len(loads)), note
    return attack


# The phone of the IPv6 phases and its neighbour the uploader: two hosts of one /64, as SLAAC
# gives a LAN's devices.
LAN_UPLOADER = "fd00:0:0:99::2"
LAN_PHONE = "fd00:0:0:99::20"
SIXTEEN_IPV4 = [f"127.0.0.{i}" for i in range(2, 18)]
PHONE_IPV4 = "127.0.0.100"
# One host of that /64 with many addresses: 64 for a flood, 16 for slow readers; a phone on poor
# Wi-Fi of the same /64 (bench/lan-limits.sh gives the loopback interface all of them).
FLOOD_ADDRESSES = [f"fd00:0:0:99::1:{i:x}" for i in range(64)]
READER_ADDRESSES = [f"fd00:0:0:99::2:{i:x}" for i in range(16)]
SLOW_PHONE = "fd00:0:0:99::21"


# The addresses bench/lan-limits.sh gives the loopback interface: one in each of sixteen /64s,
# and four more in the first of them, as privacy addresses are.
IPV6_ADDRESSES = [f"fd00:0:0:{i:x}::1" for i in range(1, 17)] + \
    [f"fd00:0:0:1::{i:x}" for i in range(2, 6)]


def normal_batch():
    body = two_minute_waveforms()
    return lambda: send_batch(body)


def two_minute_waveforms():
    items = []
    for i in range(200):
        left = [(i * 7 + j * 13) % 1001 for j in range(2000)]
        right = [(i * 11 + j * 17) % 1001 for j in range(2000)]
        path = f"/Show/Audio/cue{i:03d}.wav"
        items.append({"path": path, "paths": [path, "file://" + path, "/private" + path],
                      "duration": 120.0, "stereo": True, "left": left, "right": right,
                      "leftPeak": 0.9, "rightPeak": 0.8, "fingerprint": f"{5_000_000 + i}|1700000000.0"})
    return gzip.compress(json.dumps({"waveforms": items}, separators=(",", ":")).encode())


def send_batch(body):
    started = time.monotonic()
    status, answer = request("POST", "/api/waveform/batch", body, source="127.0.0.6")
    took = time.monotonic() - started
    _, inventory = request("GET", "/api/waveform/inventory")
    held = len(json.loads(inventory)["files"])
    landed = status == 200 and answer == b'{"ok":true}' and held >= 200
    results.append(landed)
    return f"{len(body) // 1024} KB gzip: answer {status} {answer.decode()} in {took:.2f} s, inventory holds {held}"


def main():
    # The flood's connections, and the prober's, are this process's descriptors.
    _, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    wanted = 65536 if hard == resource.RLIM_INFINITY else min(65536, hard)
    resource.setrlimit(resource.RLIMIT_NOFILE, (wanted, hard))
    print(f"vantrel pid {PID}, port {PORT}; targets: /api/ready within {READY_LIMIT * 1000:.0f} ms "
          f"and never failing, resident growth under {GROWTH_LIMIT_MB} MB after and "
          f"{PEAK_GROWTH_LIMIT_MB} MB during each attack", flush=True)
    phase("quiet", quiet)
    phase("long paths and fingerprints", long_paths())
    phase("725,000 tiny items", tiny_items())
    phase("slow heads, one address", slow_clients(["127.0.0.2"]))
    phase("slow heads, two addresses", slow_clients(["127.0.0.2", "127.0.0.3"]))
    phase("buffered bodies", buffered_bodies)
    phase("silent slots, four addresses", held_slots(trickle=False), period=0.5)
    phase("announced bodies, 64 MiB", announced_bodies(), period=0.5)
    phase("trickling heads, four addresses", held_slots(trickle=True), period=0.5)
    phase("one-byte bodies, 16 IPv4 addresses",
          slow_body_slots([f"127.0.0.{i}" for i in range(2, 18)]))
    phase("one-byte bodies, 20 IPv6 addresses", slow_body_slots(IPV6_ADDRESSES))
    phase("uploads at the rate, a phone's /64", uploads_at_rate([LAN_UPLOADER]), period=0.5,
          phone=LAN_PHONE)
    phase("uploads at the rate, 16 addresses", uploads_at_rate(SIXTEEN_IPV4), period=0.25,
          phone=PHONE_IPV4)
    phase("uploads at rate then silent, 16 addr.", uploads_at_rate(SIXTEEN_IPV4, silent_after=True),
          period=0.25, phone=PHONE_IPV4)
    phase("answered, kept open, 20 addresses",
          answered_and_kept_open([f"127.0.0.{i}" for i in range(2, 22)]), period=0.25,
          phone=PHONE_IPV4)
    phase("silent flood, 1,000/s from a /64", silent_flood(FLOOD_ADDRESSES), period=0.25,
          phone=LAN_PHONE, page_every=8)
    phase("compressed page loads, 400/s", page_loads(FLOOD_ADDRESSES[:4]), period=0.25,
          phone=LAN_PHONE, page_every=8)
    phase("unread page asks, 1,000/s", unread_page_asks(FLOOD_ADDRESSES), period=0.25,
          phone=LAN_PHONE, page_every=8)
    phase("slow readers of the page, renewed", slow_readers(READER_ADDRESSES,
          phone_reader=SLOW_PHONE), period=0.25, phone=LAN_PHONE, page_every=8)
    phase("200 two-minute waveforms", normal_batch())
    print("all targets met" if all(results) else "a target was missed", flush=True)
    return 0 if all(results) else 1


if __name__ == "__main__":
    sys.exit(main())
