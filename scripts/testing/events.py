#!/usr/bin/python3
# Prints, as one JSON list, the payloads of the named event in a saved event stream.
# Usage: events.py STREAM-FILE EVENT-NAME
import json
import sys

name, found, data = None, [], []
for line in open(sys.argv[1], encoding="utf-8").read().splitlines() + [""]:
    if line.startswith("event: "):
        name = line[7:]
    elif line.startswith("data: "):
        data.append(line[6:])
    elif line == "":
        if name == sys.argv[2] and data:
            found.append(json.loads("\n".join(data)))
        name, data = None, []
print(json.dumps(found))
