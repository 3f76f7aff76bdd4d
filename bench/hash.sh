#!/usr/bin/env bash
# BLAKE3 file hashing: the launcher's HashFileBlake3 (under Wine) against b3sum on the
# same files, with warm file caches, best of several rounds each. Prints both rates and
# their ratios (launcher / b3sum) against b3sum's default (all cores, memory-mapped) and
# against b3sum on one thread without mapping, which is what one call of the launcher
# does; then the ceiling that Wine sets on any hashing here: opening, reading and mapping
# the same files under Wine, on one thread and on the scan's four. The scan's own way
# (files opened by name in their open folder, large files in parts on several threads) is
# timed too; its digests and HashFileBlake3's must be b3sum's.
#
#   bench/hash.sh [build folder]      (default: <repo>/build, built by scripts/test.sh)
#   BENCH_FILES=8 BENCH_MIB=128       number and size of the files hashed, or
#   BENCH_TREE=<folder>               every file below a folder (e.g. the installation of
#                                     bench/update.sh, bench-data/update/install)
set -euo pipefail
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$repo/build}
count=${BENCH_FILES:-8}
mib=${BENCH_MIB:-128}
rounds=3
threads=4
exe=$build/bench/bench_hash.exe
[ -x "$build/wine-run" ] && [ -f "$exe" ] || { echo "bench: build first (scripts/test.sh)"; exit 1; }

data=$build/bench-data/hash
mkdir -p "$data"
list=$data/files.txt
if [ -n "${BENCH_TREE:-}" ]; then
  (cd "$BENCH_TREE" && find . -path ./engine -prune -o -path ./cache -prune -o -type f -print | sed 's|^\./||' | sort) |
    awk -v root="$BENCH_TREE" '{ print root "/" $0 }' >"$list"
else
  : >"$list"
  for i in $(seq 1 "$count"); do
    f=$data/file$i.bin
    if [ ! -f "$f" ] || [ "$(stat -c %s "$f")" -ne $((mib * 1048576)) ]; then
      head -c $((mib * 1048576)) /dev/urandom >"$f"
    fi
    echo "$f" >>"$list"
  done
fi
sed 's|^|Z:|' "$list" >"$list.wine"
xargs -d '\n' cat <"$list" >/dev/null   # warm the cache

best_time() {  # best wall time of a command over the rounds
  local best="" t0 t1 t
  for _ in $(seq 1 $rounds); do
    t0=$(date +%s.%N); "$@" >/dev/null; t1=$(date +%s.%N)
    t=$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.6f", b - a }')
    if [ -z "$best" ] || awk -v t="$t" -v b="$best" 'BEGIN { exit !(t < b) }'; then best=$t; fi
  done
  echo "$best"
}

b3_all=$(best_time xargs -a "$list" -d "\n" b3sum --no-names)
b3_one=$(best_time xargs -a "$list" -d "\n" b3sum --no-names --no-mmap --num-threads 1)
out=$(WINEDEBUG=-all "$build/wine-run" "$exe" $rounds $threads "@Z:$list.wine" 2>/dev/null | tr -d '\r')
ours=$(echo "$out" | sed -n 's/.*seconds=\([0-9.]*\).*/\1/p' | head -n 1)
[ -n "$ours" ] || { echo "bench: bench_hash gave no time: $out"; exit 1; }

# The digests must agree, or the rates mean nothing.
expected=$(xargs -d '\n' b3sum --no-names <"$list")
got=$(echo "$out" | grep -E '^[0-9a-f]{64}  ' | awk '{ print $1 }')
[ "$expected" = "$got" ] || { echo "bench: digests differ from b3sum"; exit 1; }

field() { echo "$out" | sed -n "s/^$1=\([0-9.]*\)$/\1/p" | head -n 1; }
total=$(awk -v n="$(echo "$out" | sed -n 's/^bytes=\([0-9]*\).*/\1/p')" 'BEGIN { printf "%.0f", n / 1048576 }')
rate() { awk -v n="$total" -v t="$1" 'BEGIN { printf "%.1f", n / t }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }
echo "hashed $(field files) files ($total MiB), best of $rounds rounds, warm cache"
echo "  launcher HashFileBlake3, one thread (Wine): $(rate "$ours") MiB/s ($ours s)"
echo "  launcher HashFileBlake3, $threads threads (Wine): $(rate "$(field scan)") MiB/s ($(field scan) s)"
echo "  launcher scan's hashing, $threads threads (Wine): $(rate "$(field folders)") MiB/s ($(field folders) s)"
echo "  b3sum (default, $(nproc) threads, mmap):      $(rate "$b3_all") MiB/s ($b3_all s)"
echo "  b3sum (1 thread, no mmap):               $(rate "$b3_one") MiB/s ($b3_one s)"
echo "  speed launcher one thread / b3sum 1 thread:  $(ratio "$b3_one" "$ours")"
echo "  speed launcher scan / b3sum default:         $(ratio "$b3_all" "$(field folders)")"
echo "  Wine's ceiling on the same files:"
echo "    open and close only, $threads threads:        $(field open) s"
echo "    read in 1 MiB blocks, one thread:         $(field read1) s"
echo "    read in 1 MiB blocks, $threads threads:        $(field read) s"
echo "    mapped and every page touched, $threads threads: $(field map) s"
echo "  speed launcher scan / read ceiling ($threads threads): $(ratio "$(field read)" "$(field folders)")"
