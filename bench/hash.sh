#!/usr/bin/env bash
# BLAKE3 file hashing: the launcher's HashFileBlake3 (under Wine) against b3sum on the
# same files, with warm file caches, best of several rounds each. Prints both rates and
# their ratios (launcher / b3sum) against b3sum's default (all cores, memory-mapped) and
# against b3sum on one thread without mapping, which is what the launcher does.
#
#   bench/hash.sh [build folder]      (default: <repo>/build, built by scripts/test.sh)
#   BENCH_FILES=8 BENCH_MIB=128       number and size of the files hashed
set -euo pipefail
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$repo/build}
count=${BENCH_FILES:-8}
mib=${BENCH_MIB:-128}
rounds=3
exe=$build/bench/bench_hash.exe
[ -x "$build/wine-run" ] && [ -f "$exe" ] || { echo "bench: build first (scripts/test.sh)"; exit 1; }

data=$build/bench-data/hash
mkdir -p "$data"
files=()
for i in $(seq 1 "$count"); do
  f=$data/file$i.bin
  if [ ! -f "$f" ] || [ "$(stat -c %s "$f")" -ne $((mib * 1048576)) ]; then
    head -c $((mib * 1048576)) /dev/urandom >"$f"
  fi
  files+=("$f")
done
cat "${files[@]}" >/dev/null   # warm the cache

best_time() {  # best wall time of a command over the rounds
  local best="" t0 t1 t
  for _ in $(seq 1 $rounds); do
    t0=$(date +%s.%N); "$@" >/dev/null; t1=$(date +%s.%N)
    t=$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.6f", b - a }')
    if [ -z "$best" ] || awk -v t="$t" -v b="$best" 'BEGIN { exit !(t < b) }'; then best=$t; fi
  done
  echo "$best"
}

b3_all=$(best_time b3sum --no-names "${files[@]}")
b3_one=$(best_time b3sum --no-names --no-mmap --num-threads 1 "${files[@]}")
out=$(WINEDEBUG=-all "$build/wine-run" "$exe" $rounds "${files[@]}" 2>/dev/null | tr -d '\r')
ours=$(echo "$out" | sed -n 's/.*seconds=\([0-9.]*\).*/\1/p' | head -n 1)
[ -n "$ours" ] || { echo "bench: bench_hash gave no time: $out"; exit 1; }

# The digests must agree, or the rates mean nothing.
expected=$(b3sum --no-names "${files[@]}")
got=$(echo "$out" | tail -n +2 | awk '{ print $1 }')
[ "$expected" = "$got" ] || { echo "bench: digests differ from b3sum"; exit 1; }

total=$((count * mib))
rate() { awk -v n="$total" -v t="$1" 'BEGIN { printf "%.1f", n / t }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }
echo "hashed $count files of $mib MiB ($total MiB), best of $rounds rounds, warm cache"
echo "  launcher HashFileBlake3 (Wine):     $(rate "$ours") MiB/s"
echo "  b3sum (default, $(nproc) threads, mmap): $(rate "$b3_all") MiB/s"
echo "  b3sum (1 thread, no mmap):          $(rate "$b3_one") MiB/s"
echo "  ratio launcher / b3sum default:     $(ratio "$b3_all" "$ours")"
echo "  ratio launcher / b3sum 1 thread:    $(ratio "$b3_one" "$ours")"
