#!/usr/bin/env python3
"""A generated qlab-sim workspace for the scale benches, as JSON on standard output.

    bench/generated-workspace.py [COUNT]

COUNT cues (default 2,000) in one list: every fifth a fade, the others audio cues whose files
are "/show/audio/generated N.wav" (files that exist nowhere: a bench points them at its own);
the first lasts 600 s, three in four of the others 2 to 24 s, the rest have no duration; six
colours in turn and none.
"""
import json
import sys

COLORS = ["red", "orange", "yellow", "green", "blue", "purple", ""]


def generated_workspace(count):
    cues = []
    for i in range(count):
        cue = {
            "uniqueID": f"B{i:07d}-0000-4000-8000-000000000000",
            "number": str(i + 1),
            "name": f"Cue {i + 1} of the generated show",
            "type": "Fade" if i % 5 == 4 else "Audio",
        }
        if i == 0:
            cue["duration"] = 600.0  # plays through a measurement
        elif i % 4 != 3:
            cue["duration"] = 2.0 + i % 23
        if COLORS[i % 7]:
            cue["colorName"] = COLORS[i % 7]
        if i % 5 != 4:
            cue["fileTarget"] = f"/show/audio/generated {i + 1}.wav"
        cues.append(cue)
    return {
        "uniqueID": "BE000000-0000-4000-8000-000000000000",
        "displayName": "Generated.qlab5",
        "version": "5.4.1",
        "cueLists": [{"uniqueID": "BA000000-0000-4000-8000-000000000000",
                      "name": "Main Cue List", "cues": cues}],
    }


if __name__ == "__main__":
    count = int(sys.argv[1]) if len(sys.argv) > 1 else 2000
    json.dump(generated_workspace(count), sys.stdout, separators=(",", ":"))
