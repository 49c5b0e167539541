#!/usr/bin/env python3
"""Writes the fuzz targets' seed inputs into DIR/<target>/ (default: a fresh temporary folder).

The seeds are what QLab, the uploader, browsers and the location-memory file send or hold, plus
the known hard cases: OSC strings without their NUL, gzip bombs, a Content-Length of 2^63, a
group listing itself. Merge them into tests/fuzz/corpus with `tests/fuzz/run.sh merge`.
"""
import gzip
import json
import os
import struct
import sys
import tempfile


def osc_string(text):
    data = text.encode() if isinstance(text, str) else text
    data += b"\0"
    return data + b"\0" * (-len(data) % 4)


def osc(address, *args):
    tags, payload = ",", b""
    for kind, value in args:
        tags += kind
        if kind == "i":
            payload += struct.pack(">i", value)
        elif kind == "f":
            payload += struct.pack(">f", value)
        elif kind == "s":
            payload += osc_string(value)
        elif kind == "raw":
            tags, payload = tags[:-3] + value[0], payload + value[1]
    return osc_string(address) + osc_string(tags) + payload


def compact(value):
    return json.dumps(value, separators=(",", ":")).encode()


ADDRESSES = [
    "/cue/active/name", "/cue/active/actionElapsed", "/cue/active/duration",
    "/cue/active/isRunning", "/cue/active/isPaused", "/cue/active/isPanicking",
    "/cue/active/infiniteLoop", "/cue/active/percentActionElapsed", "/cue/active/continueMode",
    "/cue/active/fileTarget", "/cue/active/cueTargetNumber", "/cue/active/uniqueID",
    "/cue/playhead/name", "/cue/playhead/armed", "/cue/playhead/type",
    "/cue/playhead/duration", "/cue/playhead/continueMode", "/cue/playhead/cueTargetNumber",
    "/cue/playhead/uniqueID", "/cue/playhead/valuesForKeys", "/cue/7/actionElapsed",
    "/cue/7/startTime", "/cue_id/C1/endTime", "/workspace/W/playheadID",
    "/workspace/W/runningOrPausedCues/uniqueIDs", "/workspace/W/runningCues",
    "/workspace/W/cueLists", "/workspace/W/cueLists/uniqueIDs/shallow",
    "/workspace/W/cue_id/L1/children/uniqueIDs/shallow",
    "/workspace/W/cue_id/G/children/valuesForKeys", "/workspace/W/cue_id/C1/valuesForKeys",
    "/workspace/W/cue_id/C1/type", "/workspace/W/cue_id/C1/fileTarget",
    "/workspace/W/cue_id/C1/startTime", "/workspace/W/cue_id/C1/endTime",
    "/workspace/W/cue_id/C1/notes", "/workspaces",
]

DATA = {
    "/cue/active/name": "Intro music",
    "/cue/active/actionElapsed": 12.5,
    "/cue/active/duration": 184.2,
    "/cue/active/isRunning": True,
    "/cue/active/isPaused": False,
    "/cue/active/isPanicking": False,
    "/cue/active/infiniteLoop": True,
    "/cue/active/percentActionElapsed": 0.25,
    "/cue/active/continueMode": 2,
    "/cue/active/fileTarget": "/Users/show/Audio/Track #2.wav",
    "/cue/active/cueTargetNumber": "12.5",
    "/cue/active/uniqueID": "C1",
    "/cue/playhead/name": "Scene 2",
    "/cue/playhead/armed": True,
    "/cue/playhead/type": "Audio",
    "/cue/playhead/duration": 3,
    "/cue/playhead/continueMode": 1,
    "/cue/playhead/cueTargetNumber": "13",
    "/cue/playhead/uniqueID": "C2",
    "/cue/playhead/valuesForKeys": {"name": "Next", "number": "4", "uniqueID": "C2",
                                    "duration": 3, "type": "Audio", "armed": True},
    "/cue/7/actionElapsed": 1.25,
    "/cue/7/startTime": 0.5,
    "/cue_id/C1/endTime": 30,
    "/workspace/W/playheadID": "C2",
    "/workspace/W/runningOrPausedCues/uniqueIDs": ["C1", "C3"],
    "/workspace/W/runningCues": [{"uniqueID": "C1", "number": "1", "name": "Intro",
                                  "type": "Audio"}],
    "/workspace/W/cueLists": [{"uniqueID": "L1", "number": "", "name": "Main", "type": "Cue List",
                               "cues": [{"uniqueID": "G", "number": "1", "name": "Group",
                                         "type": "Group",
                                         "cues": [{"uniqueID": "C1", "number": "1.1",
                                                   "type": "Audio", "cues": []}]}]}],
    "/workspace/W/cueLists/uniqueIDs/shallow": [{"uniqueID": "L1"}, {"uniqueID": "L2"}],
    "/workspace/W/cue_id/L1/children/uniqueIDs/shallow": [{"uniqueID": "C1"}, "C2"],
    # A group that lists itself among its children.
    "/workspace/W/cue_id/G/children/valuesForKeys": [
        {"uniqueID": "G", "number": "1", "type": "Group", "name": "Loop"},
        {"uniqueID": "C1", "number": "1.1", "type": "Audio", "fileTarget": "/show/a.wav"}],
    "/workspace/W/cue_id/C1/valuesForKeys": {"uniqueID": "C1", "number": "1", "name": "Intro",
                                              "type": "Audio", "duration": 184.2,
                                              "preWait": 0, "postWait": 0, "continueMode": 0,
                                              "fileTarget": "/show/a.wav", "colorName": "red",
                                              "notes": "Mic 3 on"},
    "/workspace/W/cue_id/C1/type": "Audio",
    "/workspace/W/cue_id/C1/fileTarget": "file:///show/b%20c.wav",
    "/workspace/W/cue_id/C1/startTime": 2.5,
    "/workspace/W/cue_id/C1/endTime": 1e300,
    "/workspace/W/cue_id/C1/notes": "Mic: 1, 2, 12-14",
    "/workspaces": [{"uniqueID": "W", "displayName": "Show.qlab5", "hasPasscode": False,
                     "version": "5.0"}],
}


def reply(address, data, **extra):
    value = {"workspace_id": "W", "address": address, "status": "ok", "data": data}
    value.update(extra)
    return value


def json_seeds():
    seeds = {}
    for i, address in enumerate(ADDRESSES):
        seeds["reply-%02d" % i] = compact(reply(address, DATA[address]))
    seeds["error"] = compact(reply("/cue/active/name", None, status="error"))
    seeds["denied"] = compact({"address": "/cue/playhead/name", "status": "denied"})
    seeds["no-address"] = compact({"workspace_id": "W", "data": "x"})
    seeds["number-as-text"] = compact(reply("/cue/active/duration", " 12.5 "))
    seeds["true-as-text"] = compact(reply("/cue/active/isRunning", " true "))
    seeds["null-data"] = compact(reply("/cue/playhead/cueTargetNumber", None))
    seeds["deep"] = b'{"address":"/cue/active/name","data":' + b"[" * 600 + b"]" * 600 + b"}"
    seeds["pretty"] = json.dumps(reply("/cue/active/name", "Zwölf 十二"), indent=2).encode()
    return seeds


def osc_seeds():
    seeds = {}
    for i, address in enumerate(ADDRESSES):
        seeds["json-%02d" % i] = osc("/reply" + address, ("s", compact(reply(address, DATA[address]))))
    seeds["int"] = osc("/reply/cue/active/continueMode", ("i", 2))
    seeds["float"] = osc("/reply/cue/active/actionElapsed", ("f", 12.5))
    seeds["true"] = osc("/reply/cue/active/isRunning", ("raw", ("T", b"")))
    seeds["false"] = osc("/reply/cue/playhead/armed", ("raw", ("F", b"")))
    seeds["text"] = osc("/reply/cue/playhead/name", ("s", "Scene 2"))
    seeds["empty-name"] = osc("/reply/cue/active/name")
    seeds["number-text"] = osc("/reply/cue/playhead/cueTargetNumber", ("s", "13"))
    seeds["many"] = osc("/reply/cue/7/startTime", ("i", 5), ("f", 2.5), ("raw", ("T", b"")),
                        ("raw", ("F", b"")), ("s", "7"), ("s", '{"data":1}'), ("i", -1))
    seeds["nan"] = osc("/reply/cue/active/duration", ("raw", ("f", struct.pack(">f", float("nan")))))
    seeds["blob-tag"] = osc("/reply/cue/active/name", ("raw", ("b", struct.pack(">i", 4) + b"abcd")))
    seeds["cut-number"] = osc("/reply/cue/active/actionElapsed", ("i", 7))[:-2]
    # Strings without their NUL: the address, the tags, an argument.
    seeds["address-no-nul"] = b"/reply/cue/active/name"
    seeds["tags-no-nul"] = osc_string("/reply/cue/active/name") + b",sss"
    seeds["argument-no-nul"] = osc_string("/reply/cue/active/name") + osc_string(",s") + b"Intro"
    seeds["bad-utf8"] = osc("/reply/cue/active/name", ("s", b"\xff\xfe\x80"))
    seeds["bundle"] = osc_string("#bundle") + b"\0" * 8 + struct.pack(">i", 16) + \
        osc("/reply/cue/active/name", ("s", "x"))[:16]
    return seeds


def http(head, body=b""):
    return head.replace("\n", "\r\n").encode() + body


def http_seeds():
    status = http("GET /api/status HTTP/1.1\nHost: 127.0.0.1:8080\nIf-None-Match: \"12\"\n\n")
    upload = compact({"path": "/show/a.wav", "duration": 2.5, "left": [0.5, 1.0]})
    seeds = {
        "status": status,
        "page": http("GET / HTTP/1.1\nHost: 127.0.0.1\nAccept: text/html\n\n"),
        "query": http("GET /api/waveform?path=%2Fshow%2Fa.wav&width=400 HTTP/1.1\nHost: x\n\n"),
        "upload": http("POST /api/waveform HTTP/1.1\nContent-Type: application/json\n"
                       "Content-Length: %d\n\n" % len(upload), upload),
        "batch": http("POST /api/waveform/batch HTTP/1.1\nContent-Encoding: gzip\n"
                      "Content-Length: 20\n\n", gzip.compress(b"{}")[:20]),
        "remove": http("POST /api/waveform/remove HTTP/1.1\nContent-Length: 9\n\n", b'["/a.wav"]'),
        "length-2-63": http("POST /api/waveform HTTP/1.1\nContent-Length: 9223372036854775808\n\n"),
        "length-negative": http("POST /api/waveform HTTP/1.1\nContent-Length: -1\n\n"),
        "length-twice": http("POST /x HTTP/1.1\nContent-Length: 3\nContent-Length: 0\n\nabc"),
        "one-word": http("GET\n\n"),
        "bad-utf8": b"GET /\xff HTTP/1.1\r\n\r\n",
        "lf-only": b"GET / HTTP/1.1\n\n",
        "bom": b"\xef\xbb\xbfGET / HTTP/1.1\r\n\r\n",
        "no-blank-line": b"GET / HTTP/1.1\r\nHost: x\r\n",
    }
    # The first byte: how many pieces to cut (low three bits), whether the peer then finishes
    # (bit 3).
    return cut_variants(seeds, 0x00, 0x0B)


def waveform_seeds():
    item = {"path": "/show/a.wav", "paths": ["/show/a.wav", "file:///show/a.wav"], "duration": 2.5,
            "stereo": True, "left": [0.5, 1.0, 0.25], "right": [0.1, 0.2, 0.3],
            "leftPeak": 0.9, "rightPeak": 0.7, "fingerprint": "1700000000-44100"}
    mono = {"path": "/show/b.aiff", "duration": 1, "left": [120, 900, 1000]}
    batch = {"waveforms": [item, mono, {"path": "", "duration": -1, "left": []}]}
    return {
        "item": compact(item),
        "mono-thousandths": compact(mono),
        "batch": compact(batch),
        "item-gzip": gzip.compress(compact(item)),
        "batch-gzip": gzip.compress(compact(batch)),
        # Inflate beyond the single-item route's limit, and beyond the batch route's.
        "bomb-item": gzip.compress(b" " * 2_100_000 + compact(item), 9),
        "bomb-batch": gzip.compress(b"[" * 33_000_000, 9),
        "truncated-gzip": gzip.compress(compact(batch))[:-9],
        "peaks-out-of-range": compact(dict(item, leftPeak=1e39, rightPeak=-1, duration=172800)),
        "not-object": b"[1,2,3]",
    }


MARKERS = [
    {"cueName": "Intro", "cueNumber": "1", "elapsedTime": 12.5,
     "id": "0F8FAD5B-D9CB-469F-A165-70867728950E", "markerName": "Door slam", "markerNumber": 1,
     "note": "late", "timestamp": "2026-03-01T19:30:05Z"},
    {"cueName": "Scene 2 \u5341\u4e8c", "cueNumber": None, "elapsedTime": 0,
     "id": "7C9E6679-7425-40DE-944B-E07FC1F90AE7", "markerName": "", "markerNumber": 2,
     "note": "", "timestamp": "2026-03-01T19:31:00Z"},
]


def location_seeds():
    missing = dict(MARKERS[0])
    del missing["markerNumber"]
    return {
        "two": json.dumps(MARKERS, indent=2, sort_keys=True).encode(),
        "empty": b"[]",
        "missing-key": compact([missing]),
        "fraction-number": compact([dict(MARKERS[0], markerNumber=1.5)]),
        "local-time": compact([dict(MARKERS[0], timestamp="2026-03-01T20:30:05+01:00")]),
        "object": compact({"markers": MARKERS}),
    }


FLAG = {"id": "0F8E4C1A-6B2D-4E8A-9C3B-1D2E3F405162", "time": 2.5, "red": 1, "green": 0.78,
        "blue": 0.14, "alpha": 1}
TEXT = {"id": "8A7B6C5D-4E3F-4A1B-8C9D-0E1F2A3B4C5D", "time": 61.25, "text": "Act 2 \u5341",
        "fontName": "Helvetica-Bold", "fontSize": 18, "bold": True, "italic": False,
        "underline": True, "red": 0.2, "green": 0.4, "blue": 0.6, "alpha": 0.8}


def timeline_seeds():
    return {
        "flags": compact([FLAG, dict(FLAG, id="7C9E6679-7425-40DE-944B-E07FC1F90AE7", time=0)]),
        "old-flag": compact([{"id": FLAG["id"], "time": 1, "colorName": "Pink"}]),
        "flag-nulls": compact([dict(FLAG, green=None, colorName=None, unknown=[1, 2])]),
        "texts": compact([TEXT, {"id": FLAG["id"], "time": 3, "text": ""}]),
        "text-no-font": compact([dict(TEXT, fontName=None)]),
        "wrong-kind": compact([dict(TEXT, bold=1)]),
        "lower-case-id": compact([dict(FLAG, id=FLAG["id"].lower())]),
        "braced-id": compact([dict(FLAG, id="{" + FLAG["id"] + "}")]),
        "huge-time": b'[{"id":"' + FLAG["id"].encode() + b'","time":1e999,"text":"B"}]',
        "empty": b"[]",
        "object": compact({"id": 1}),
    }


def answer(head, body=b""):
    return head.replace("\n", "\r\n").encode() + body


def cut_variants(seeds, control, cut_control):
    """Each stream whole under control, and cut in four pieces under cut_control (which asks for
    three cuts): the first byte, then a little-endian 16-bit length per cut, then the stream."""
    framed = {}
    for name, stream in seeds.items():
        framed[name] = bytes([control]) + stream
        framed[name + "-cut"] = bytes([cut_control]) + struct.pack("<HHH", 1, 3, 17) + stream
    return framed


def http_answer_seeds():
    ok = b'{"ok":true}'
    inventory = compact({"files": {"cue 1.wav": "5000000|1700000000.0", "b.wav": "7|1.5"}})
    needed = compact({"paths": ["/show/a.wav", "/show/b.wav"]})
    chunked = b"".join(b"%x\r\n%s\r\n" % (len(part), part) for part in (inventory[:7], inventory[7:]))
    seeds = {
        "ok": answer("HTTP/1.1 200 OK\nContent-Type: application/json; charset=utf-8\n"
                     "Content-Length: %d\nConnection: close\n\n" % len(ok), ok),
        "inventory": answer("HTTP/1.1 200 OK\nContent-Length: %d\n\n" % len(inventory), inventory),
        "needed-to-close": answer("HTTP/1.1 200 OK\n\n", needed),
        "chunked": answer("HTTP/1.1 200 OK\nTransfer-Encoding: chunked\n\n", chunked + b"0\r\n\r\n"),
        "chunk-extension": answer("HTTP/1.1 200 OK\nTransfer-Encoding: chunked\n\n",
                                  b"0B;x=y\r\n" + ok + b"\r\n0\r\nTrailer: 1\r\n\r\n"),
        "one-byte-chunks": answer("HTTP/1.1 200 OK\nTransfer-Encoding: chunked\n\n",
                                  b"".join(b"1\r\n%c\r\n" % c for c in ok) + b"0\r\n\r\n"),
        "interim": answer("HTTP/1.1 100 Continue\n\nHTTP/1.1 200 OK\nContent-Length: 11\n\n", ok),
        "no-content": answer("HTTP/1.1 204 No Content\n\n"),
        "not-modified": answer("HTTP/1.1 304 Not Modified\nETag: \"1\"\n\n"),
        "refused": answer("HTTP/1.1 400 Bad Request\nContent-Length: 12\n\n", b'{"ok":false}'),
        "misdirected": answer("HTTP/1.1 421 Misdirected Request\nContent-Length: 19\n\n",
                              b"Misdirected Request"),
        "length-cut-short": answer("HTTP/1.1 200 OK\nContent-Length: 1000\n\n", b'{"ok":tr'),
        "chunk-size-past-64-bits": answer("HTTP/1.1 200 OK\nTransfer-Encoding: chunked\n\n",
                                          b"1ffffffffffffffff\r\n{}"),
        "chunk-without-crlf": answer("HTTP/1.1 200 OK\nTransfer-Encoding: chunked\n\n",
                                     b"2\r\n{}XX0\r\n\r\n"),
        "two-lengths": answer("HTTP/1.1 200 OK\nContent-Length: 2\nContent-Length: 3\n\n", b"{}"),
        "length-2-63": answer("HTTP/1.1 200 OK\nContent-Length: 9223372036854775808\n\n"),
        "long-head": answer("HTTP/1.1 200 OK\n" + "X-Flood: %s\n" % ("a" * 70) * 1000 + "\n"),
        "not-http": b"this is not HTTP at all\r\n\r\n",
        "lf-only": b"HTTP/1.1 200 OK\nContent-Length: 2\n\n{}",
    }
    # The first byte: pieces to cut (low three bits), the peer closes (bit 3), the body limit
    # (bits 4 and 5); here 8 MiB, closing.
    return cut_variants(seeds, 0x38, 0x3B)


def slip(packet):
    return b"\xc0" + packet.replace(b"\xdb", b"\xdb\xdd").replace(b"\xc0", b"\xdb\xdc") + b"\xc0"


def slip_seeds():
    lists = compact({"workspace_id": "W", "address": "/workspace/W/cueLists", "status": "ok",
                     "data": [{"uniqueID": "L1", "cues": [{"uniqueID": "C1", "type": "Audio"}]}]})
    reply = osc("/reply/workspace/W/cueLists", ("s", lists))
    seeds = {
        "reply": slip(reply),
        "two-replies": slip(reply) + slip(osc("/reply/workspaces", ("s", compact({"data": []})))),
        "escapes": slip(b"\xc0\xdb\x00\xdb\xc0"),
        "single-end": b"\xc0" + reply + b"\xc0" + reply,
        "empty-frames": b"\xc0\xc0\xc0" + slip(b"x") + b"\xc0\xc0",
        "escape-at-end": b"\xc0abc\xdb",
        "escape-other": b"\xc0ab\xdbxcd\xc0",
        "escape-then-end": b"\xc0ab\xdb\xc0cd\xc0",
        "no-end": reply,
        "large": slip(b"\x00" * 70000),
    }
    # The first byte: pieces to cut (low three bits), the largest packet (bits 3 and 4); here
    # 64 KiB.
    return cut_variants(seeds, 0x18, 0x1B)


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else tempfile.mkdtemp(prefix="vantrel-seeds-")
    targets = {
        "osc_reply": osc_seeds(),
        "json_reply": json_seeds(),
        "http_request": http_seeds(),
        "waveform_upload": waveform_seeds(),
        "location_memory": location_seeds(),
        "timeline_marks": timeline_seeds(),
        "http_answer": http_answer_seeds(),
        "slip_decoder": slip_seeds(),
    }
    for target, seeds in targets.items():
        os.makedirs(os.path.join(out, target), exist_ok=True)
        for name, data in seeds.items():
            with open(os.path.join(out, target, name), "wb") as f:
                f.write(data)
    print(out)


if __name__ == "__main__":
    main()
