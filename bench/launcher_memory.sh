#!/usr/bin/env bash
# The launcher's memory on a start with a scenario's files against a normal start: the
# launcher (build/launcher.exe, --no-patch) runs under Wine from a fresh installation
# folder until its window answers (the frame loop runs, so the start-up is done) and
# BENCH_SETTLE seconds more have passed; bench_launcher_memory reports its peak working
# set and peak private bytes (commit charge, sampled every 50 ms) and both at the end.
# Each start is made BENCH_ROUNDS times; the median is shown.
#
# A scenario is a script bench/memory/<name>.sh that is given an installation folder
# holding launcher.exe and fills it with what the scenario is about; "normal" is an
# installation as it is shipped (the sample news slides of the sources). The difference is
# the scenario's cost.
#
#   bench/launcher_memory.sh <scenario> [build folder]   (default: <repo>/build, built by scripts/test.sh)
#   BENCH_ROUNDS=3 BENCH_SETTLE=3
#   scenarios: ls bench/memory/*.sh
set -euo pipefail
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
scenario=${1:-}
build=${2:-$repo/build}
rounds=${BENCH_ROUNDS:-3}
settle=${BENCH_SETTLE:-3}
exe=$build/bench/bench_launcher_memory.exe
[ -n "$scenario" ] && [ -f "$repo/bench/memory/$scenario.sh" ] ||
  { echo "usage: bench/launcher_memory.sh <scenario> [build folder]; scenarios: $(cd "$repo/bench/memory" && ls *.sh | sed 's/\.sh$//' | tr '\n' ' ')"; exit 2; }
[ -x "$build/wine-run" ] && [ -f "$exe" ] && [ -f "$build/launcher.exe" ] || { echo "bench: build first (scripts/test.sh)"; exit 1; }

data=$build/bench-data/memory
mkdir -p "$data"

# measure <scenario>: one line of figures per round, in $data/<scenario>.txt.
measure() {
  local name=$1 root=$data/$1/Game
  : >"$data/$name.txt"
  for round in $(seq 1 "$rounds"); do
    # A fresh folder each round (the launcher writes its settings and log there); the
    # scenario's files are made once and kept beside it.
    rm -rf "$root" && mkdir -p "$root"
    cp "$build/launcher.exe" "$root/"
    bash "$repo/bench/memory/$name.sh" "$root" "$data/$name"
    out=$(WINEDEBUG=-all "$build/wine-run" "$exe" "Z:${root//\//\\}\\launcher.exe" "$settle" --no-patch 2>&1 | tr -d '\r')
    echo "$out" | grep -q '^window_seconds=' || { echo "bench: the $name start failed: $out"; exit 1; }
    echo "$out" | grep '^window_seconds=' >>"$data/$name.txt"
  done
}

# median <file> <field>: the median value of the field over the rounds.
median() {
  sed -n "s/.*$2=\([0-9.]*\).*/\1/p" "$1" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'
}

measure normal
[ "$scenario" = normal ] || measure "$scenario"

mib() { awk -v b="$1" 'BEGIN { printf "%8.1f MiB", b / 1048576 }'; }
echo "launcher memory, --no-patch, median of $rounds starts, until the window answers + ${settle} s (Wine $(wine --version 2>/dev/null))"
printf '  %-24s %14s %14s %14s %14s %10s\n' "" "peak working" "peak private" "working set" "private" "answers"
for name in normal $([ "$scenario" = normal ] || echo "$scenario"); do
  printf '  %-24s %14s %14s %14s %14s %9ss\n' "$name" "$(mib "$(median "$data/$name.txt" peak_working_set)")" \
    "$(mib "$(median "$data/$name.txt" peak_private)")" "$(mib "$(median "$data/$name.txt" working_set)")" \
    "$(mib "$(median "$data/$name.txt" private)")" "$(median "$data/$name.txt" window_seconds)"
done
if [ "$scenario" != normal ]; then
  diff() { mib "$(awk -v a="$(median "$data/$scenario.txt" "$1")" -v b="$(median "$data/normal.txt" "$1")" 'BEGIN { print a - b }')"; }
  printf '  %-24s %14s %14s %14s %14s\n' "$scenario - normal" "$(diff peak_working_set)" "$(diff peak_private)" \
    "$(diff working_set)" "$(diff private)"
fi
