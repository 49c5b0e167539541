#!/usr/bin/env python3
"""A stand-in for Vantrel's web service whose inventory answer is large, for
bench/uploader-inventory.sh: it takes the uploader's batches as Vantrel does and lists what it
took, behind filler names that bring the inventory to SIZE bytes.

    inventory-vantrel.py PORT SIZE STATUS_FILE

Serves on 127.0.0.1:PORT, one request per connection: GET /api/ready, /api/waveform/inventory
({"files": {lower-cased file name: fingerprint}}, the filler first) and /api/waveform/needed
(nothing needed); POST /api/waveform/batch (gzip or plain JSON {"waveforms": [...]}), POST
/api/waveform and /api/waveform/remove, each answered {"ok":true}. After each batch and each
inventory answer, STATUS_FILE says how many names were taken ("listed N") and how many
inventories were answered ("inventories N").
"""
import gzip
import http.server
import json
import os
import sys
import threading

PORT, SIZE, STATUS = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]

taken = {}
inventories = 0
lock = threading.Lock()


def write_status():
    """Called with lock held."""
    with open(STATUS + ".new", "w") as status:
        status.write(f"listed {len(taken)}\ninventories {inventories}\n")
    os.replace(STATUS + ".new", STATUS)


def filler(size):
    """Comma-separated inventory entries of about size bytes, as many as fit."""
    parts, length, i = [], 0, 0
    while length < size:
        part = f'"filler cue {i}.wav":"{1000000 + i}|1700000000.0"'
        parts.append(part)
        length += len(part) + 1
        i += 1
    return ",".join(parts)


FILLER = filler(SIZE)


def inventory(listed):
    """The inventory answer: as much filler as leaves room for the names listed, SIZE bytes at
    most in all (the uploader reads no larger answer)."""
    room = SIZE - len('{"files":{}}') - (len(listed) + 1 if listed else 0)
    cut = len(FILLER) if len(FILLER) <= room else FILLER.rfind(",", 0, room + 1)
    entries = [part for part in (FILLER[:max(cut, 0)], listed) if part]
    return ('{"files":{' + ",".join(entries) + "}}").encode()


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def answer(self, body, status=200):
        self.send_response(status)
        self.send_header("Content-Type", "application/json; charset=utf-8")
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Connection", "close")
        self.end_headers()
        self.wfile.write(body)
        self.close_connection = True

    def do_GET(self):
        global inventories
        path = self.path.split("?", 1)[0]
        if path == "/api/ready":
            self.answer(b'{"ok":true}')
        elif path == "/api/waveform/inventory":
            with lock:
                listed = ",".join(f"{json.dumps(k)}:{json.dumps(v)}" for k, v in taken.items())
            self.answer(inventory(listed))
            with lock:
                inventories += 1
                write_status()
        elif path == "/api/waveform/needed":
            self.answer(b'{"paths":[]}')
        else:
            self.answer(b'{"ok":false}', 404)

    def do_POST(self):
        path = self.path.split("?", 1)[0]
        body = self.rfile.read(int(self.headers.get("Content-Length", "0")))
        if path in ("/api/waveform/batch", "/api/waveform"):
            if self.headers.get("Content-Encoding", "").lower() == "gzip":
                body = gzip.decompress(body)
            document = json.loads(body)
            items = document.get("waveforms", []) if path.endswith("batch") else [document]
            with lock:
                for item in items:
                    for item_path in item.get("paths") or [item.get("path", "")]:
                        name = os.path.basename(item_path.rstrip("/")).lower()
                        if name and item.get("fingerprint"):
                            taken[name] = item["fingerprint"]
                write_status()
        self.answer(b'{"ok":true}')


http.server.ThreadingHTTPServer(("127.0.0.1", PORT), Handler).serve_forever()
