#!/usr/bin/env bash
# Runs the benchmark world on raw Box2D and in the engine side by side and prints
# the stepping time per step (median of RUNS), the engine/raw ratio, the start-up
# time (process start to the first step) and the peak resident memory.
#   bench/world/compare.sh [build-dir] [runs]
set -euo pipefail
build="${1:-build/release}"
runs="${2:-7}"
raw="$build/bench/world/bench_world_raw"
eng="$build/bench/world/bench_world"

median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

measure() {
  local program="$1" loops=() starts=()
  for _ in $(seq "$runs"); do
    local before out
    before=$(date +%s.%N)
    out=$("$program")
    loops+=("$(sed -n 's/.*seconds=\([0-9.]*\).*/\1/p' <<<"$out")")
    starts+=("$(awk -v b="$before" -F= '/first_step_unix/ {printf "%.2f", ($2 - b) * 1000}' <<<"$out")")
  done
  local loop start rss
  loop=$(printf '%s\n' "${loops[@]}" | median)
  start=$(printf '%s\n' "${starts[@]}" | median)
  rss=$(/usr/bin/time -v "$program" 2>&1 >/dev/null | awk '/Maximum resident/ {printf "%.1f", $6 / 1024}')
  echo "$loop $start $rss"
}

read -r rawLoop rawStart rawRss < <(measure "$raw")
read -r engLoop engStart engRss < <(measure "$eng")
steps="${BENCH_STEPS:-50000}"
awk -v s="$steps" -v rl="$rawLoop" -v el="$engLoop" -v rs="$rawStart" -v es="$engStart" -v rr="$rawRss" -v er="$engRss" 'BEGIN {
  printf "%-8s %12s %12s %12s\n", "", "us/step", "start-up ms", "peak MiB"
  printf "%-8s %12.3f %12s %12s\n", "raw", rl / s * 1e6, rs, rr
  printf "%-8s %12.3f %12s %12s\n", "engine", el / s * 1e6, es, er
  printf "engine/raw per step: %.3f\n", el / rl
}'
