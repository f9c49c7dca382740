#!/usr/bin/env bash
# The recorded whole game played in a real window under Xvfb (X11 and OpenGL, as a
# player gets it), measured by the program's own frame trace (--frame-stats). Prints
# the main thread's per-frame CPU time (p50, p99, max), the frames above 8 ms outside a
# scene's first frame with what happened in them, allocations per steady frame (120
# frames after a scene's start or a map switch; reading the recording is counted
# apart), resident memory on maps 1, 10, 25 and 51 and at most, split into the GL
# driver's mappings and the game's own (bench/app/memory_split.py), and the frame
# interval.
#   bench/app/whole_game.sh [BUILD_DIR] [REPLAY] [TRACE.jsonl]
# Plays in real time: the whole game takes about 12 minutes (42,875 frames).
set -euo pipefail
cd "$(dirname "$0")/../.."
build="${1:-build/release}"
replay="${2:-tests/world/replays/whole_game.jsonl}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
trace="${3:-$work/frames.jsonl}"
xvfb-run -a -s "-screen 0 1920x1080x24" "$build/app/slingcell" --replay "$replay" \
  --data-dir "$work/data" --frame-stats "$trace" 2> "$work/stderr" &
runner=$!
# Resident memory split into the GL driver's and the game's own, sampled from outside.
game=""
for _ in $(seq 100); do
  game="$( (pgrep -f -- "--data-dir $work/data" || true) | while read -r p; do
    if [ "$(cat "/proc/$p/comm" 2>/dev/null)" = slingcell ]; then echo "$p"; fi; done | head -1)"
  [ -n "$game" ] && break
  sleep 0.1
done
[ -n "$game" ] && python3 bench/app/memory_split.py "$game" "$trace" "$work/memory.jsonl" &
wait "$runner" || { cat "$work/stderr" >&2; exit 1; }
wait
python3 - "$trace" "$work/memory.jsonl" <<'PY'
import json, os, sys
frames, summary = [], None
for line in open(sys.argv[1]):
    row = json.loads(line)
    if "summary" in row: summary = row["summary"]
    else: frames.append(row)
cpu = summary["cpu_ms"]; iv = summary["interval_ms"]
print(f"frames: {summary['frames']}")
print(f"main-thread CPU per frame: p50 {cpu['p50']:.2f} ms, p99 {cpu['p99']:.2f} ms, max {cpu['max']:.2f} ms")
print(f"frame interval: p50 {iv['p50']:.2f} ms, p99 {iv['p99']:.2f} ms, max {iv['max']:.2f} ms")
slow = [f for f in frames if f["cpu_ms"] > 8 and f["scene_frame"] > 0]
print(f"frames above 8 ms outside a scene's first frame: {len(slow)}")
for f in sorted(slow, key=lambda f: -f["cpu_ms"])[:10]:
    print(f"  frame {f['frame']}: {f['cpu_ms']:.2f} ms, {f['allocs']} allocations, {f['scene']} map {f['map']} (scene frame {f['scene_frame']})")
first = [f for f in frames if f["scene_frame"] == 0]
for f in first:
    print(f"  first frame of {f['scene']}: {f['cpu_ms']:.2f} ms")
switches = []
for a, b in zip(frames, frames[1:]):
    if a["scene"] == b["scene"] == "GameScene" and a["map"] != b["map"]:
        switches.append(b["cpu_ms"])
if switches:
    switches.sort()
    print(f"map switches: {len(switches)}, main-thread CPU p50 {switches[len(switches)//2]:.2f} ms, max {switches[-1]:.2f} ms")
a = summary["allocs_per_steady_frame"]
print("allocations per steady frame: " + ("not counted in this build" if a is None else f"{a:.2f}"))
steady = {}
for f, after in zip(frames, frames[1:] + [None]):
    # The frame that hands over to the next scene (it reads that scene's file) is
    # part of the load, as in the summary's figure.
    if after is not None and after["scene_frame"] == 0: continue
    if f["map_frame"] >= 120 and f["allocs"] is not None:
        steady.setdefault(f["scene"], []).append(f["allocs"])
for scene, allocs in steady.items():
    print(f"  {scene}: {sum(allocs) / len(allocs):.2f} per frame, {sum(1 for x in allocs if x)} of {len(allocs)} frames allocate")
rss = summary["rss_kib_at_map"]
print("resident memory: " + ", ".join(f"map {m} {rss[m] / 1024:.0f} MiB" for m in ("1", "10", "25", "51") if m in rss)
      + f", at most {summary['rss_kib_max'] / 1024:.0f} MiB")
samples = [json.loads(l) for l in open(sys.argv[2])] if os.path.exists(sys.argv[2]) else []
if samples:
    mib = lambda kib: f"{kib / 1024:.0f}"
    driver = max(s["driver_kib"] for s in samples)
    own = [s["rss_kib"] - s["driver_kib"] for s in samples]
    at = {}
    for s in samples:
        if s["scene"] == "GameScene": at.setdefault(str(s["map"]), s["rss_kib"] - s["driver_kib"])
    print(f"  of which the GL driver's mappings (software GL: libLLVM, DRI, shared images): at most {mib(driver)} MiB")
    print("  the game's own (sampled every 5 s): " +
          ", ".join(f"map {m} {mib(at[m])} MiB" for m in ("1", "10", "25", "51") if m in at) +
          f", at most {mib(max(own))} MiB, {len(samples)} samples")
PY
