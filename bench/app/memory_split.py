#!/usr/bin/env python3
"""Samples a running game's resident memory, split into the GL driver's and the game's own.

   memory_split.py PID TRACE.jsonl OUT.jsonl [SECONDS]

Every SECONDS (5) until PID exits, reads /proc/PID/smaps and writes one line to OUT:
the resident total, the part in the GL driver's mappings, and the map the frame trace
had reached. The driver's part is what software GL (Mesa's llvmpipe under Xvfb) maps
from files -- libLLVM, the DRI driver, the GL dispatch libraries and the solver LLVM
loads -- and the shared-memory segments it presents frames through; a player with a
real GPU has a driver of their own instead. Everything else (the heap, the game's
anonymous mappings, its own code) counts as the game's own, which includes the
texture copies software GL keeps in ordinary memory. Reading smaps from outside costs
the game no CPU time of its own.
"""
import json
import os
import re
import sys
import time

DRIVER = re.compile(r"(libLLVM|/dri/|libgallium|libglapi|libGLX_mesa|libEGL_mesa|libGL\.so|libGLX\.so|libdrm|libz3|^/SYSV)")
HEADER = re.compile(r"^[0-9a-f]+-[0-9a-f]+ ")


def sample(pid):
    total = driver = 0
    driver_mapping = False
    with open(f"/proc/{pid}/smaps") as smaps:
        for line in smaps:
            if HEADER.match(line):
                parts = line.split(None, 5)
                name = parts[5].strip() if len(parts) > 5 else ""
                driver_mapping = bool(DRIVER.search(name))
            elif line.startswith("Rss:"):
                kib = int(line.split()[1])
                total += kib
                if driver_mapping:
                    driver += kib
    return total, driver


def main():
    pid, trace, out = int(sys.argv[1]), sys.argv[2], sys.argv[3]
    every = float(sys.argv[4]) if len(sys.argv) > 4 else 5.0
    offset, game_map, scene = 0, None, None
    with open(out, "w") as sink:
        while True:
            try:
                total, driver = sample(pid)
            except (FileNotFoundError, ProcessLookupError, PermissionError):
                break
            if os.path.exists(trace):
                with open(trace) as t:
                    t.seek(offset)
                    for line in t:
                        if not line.endswith("\n"):
                            break
                        offset += len(line.encode())
                        row = json.loads(line)
                        if "map" in row:
                            game_map, scene = row["map"], row["scene"]
            sink.write(json.dumps({"rss_kib": total, "driver_kib": driver, "scene": scene, "map": game_map}) + "\n")
            sink.flush()
            time.sleep(every)


if __name__ == "__main__":
    main()
