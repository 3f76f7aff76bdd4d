#!/usr/bin/env bash
# The apply stage on its own (no server): the launcher's Installer, as journal recovery
# runs it (copy) and as an update run's apply runs it (take: verified objects moved into
# place), against the floor of writing each byte once plus one flush per file, on the
# tree of bench/update.sh. All under Wine, best of BENCH_ROUNDS rounds.
#
#   bench/apply.sh [build folder]      (default: <repo>/build, built by scripts/test.sh)
#   BENCH_SMALL=20000 BENCH_LARGE=3 BENCH_LARGE_MIB=1024 BENCH_ROUNDS=3 BENCH_DATA=<folder>
set -euo pipefail
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$repo/build}
exe=$build/bench/bench_apply.exe
[ -x "$build/wine-run" ] && [ -f "$exe" ] || { echo "bench: build first (scripts/test.sh)"; exit 1; }
data=${BENCH_DATA:-$build/bench-data/apply}
mkdir -p "$data"
out=$(WINEDEBUG=-all "$build/wine-run" "$exe" "Z:$data" "${BENCH_SMALL:-20000}" "${BENCH_LARGE:-3}" \
  "${BENCH_LARGE_MIB:-1024}" "${BENCH_ROUNDS:-3}" | tr -d '\r')
field() { echo "$out" | sed -n "s/^$1=\([0-9.]*\)$/\1/p" | head -n 1; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }
floor=$(field floor)
[ -n "$floor" ] || { echo "bench: bench_apply failed: $out"; exit 1; }
echo "apply of $(field files) files (${BENCH_SMALL:-20000} small, ${BENCH_LARGE:-3} x ${BENCH_LARGE_MIB:-1024} MiB)"
echo "  floor: write each byte once, flush each file: $floor s"
echo "    step by step: write $(field floor_write) s, flush $(field floor_flush) s, rename $(field floor_rename) s"
echo "  apply, objects copied and checked (recovery): $(field copy) s, ratio to floor $(ratio "$(field copy)" "$floor")"
echo "  apply, verified objects moved (update run):   $(field take) s, ratio to floor $(ratio "$(field take)" "$floor")"
