#!/usr/bin/env bash
# The launcher's memory at start under Wine and a virtual display: the real launcher (the
# end-to-end build, whose addresses are all loopback ones, run with "--no-patch") starts
# from a fresh installation folder prepared for a scenario, shows its window, answers in
# its frame loop and runs for a few seconds; then the system's figure for it (peak working
# set) and the host's (peak resident size of its Linux process) are printed, against a
# normal start measured the same way.
#
#   bench/launcher_memory.sh [scenario...]   (default: every scenario; "normal" is always run)
#   BENCH_SETTLE=5 BENCH_ROUNDS=2             seconds after the window answers; rounds (the
#                                             highest peak of the rounds counts)
#   BENCH_LAUNCHER=<launcher.exe>             another launcher to measure (an older build)
#   LAUNCHER_BUILD_DIR=...                    build folder (default: <repo>/build, built by
#                                             scripts/test.sh)
#
# Scenarios (a new one is a case in prepare_scenario and a name in all_scenarios):
#   normal           a returning player's settings.json of a few kilobytes
#   settings-200mb   a settings.json of 200 MB: an object holding one array of 100 million
#                    small numbers
#   settings-bound   a settings.json just under the size the launcher reads, made of the
#                    smallest JSON values (the most parsed tree per byte)
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../scripts/common.sh"
settle=${BENCH_SETTLE:-5}
rounds=${BENCH_ROUNDS:-2}
launcher=${BENCH_LAUNCHER:-$build/e2e/launcher.exe}
helper=$build/bench/bench_launcher_memory.exe
[ -x "$build/wine-run" ] && [ -f "$launcher" ] && [ -f "$helper" ] || { echo "bench: build first (scripts/test.sh)"; exit 1; }

all_scenarios=(settings-200mb settings-bound)
data=$build/bench-data/launcher-memory

# prepare_scenario <name> <installation folder>: the folder already holds launcher.exe.
prepare_scenario() {
  local name=$1 root=$2
  case $name in
    normal)
      cp "$repo/tests/core/data/settings_before.json" "$root/settings.json" ;;
    settings-200mb)
      local big=$data/settings-200mb.json
      if [ ! -f "$big" ] || [ "$(stat -c %s "$big")" -lt 209715200 ]; then
        python3 - "$big" <<'PY'
import sys
with open(sys.argv[1], "w") as f:
    f.write('{"sound": {"music_volume": 55}, "history": [')
    chunk = "0," * 524288  # 1 MiB of the smallest elements
    for _ in range(200):
        f.write(chunk)
    f.write("0]}")
PY
      fi
      cp "$big" "$root/settings.json" ;;
    settings-bound)
      python3 - "$root/settings.json" <<'PY'
import sys
bound = 1024 * 1024
head, tail = '{"sound": {"music_volume": 55}, "h": [', '[]]}'
body = "[],"
count = (bound - len(head) - len(tail)) // len(body)
with open(sys.argv[1], "w") as f:
    f.write(head + body * count + tail)
PY
      ;;
    *) echo "bench: no scenario named $name" >&2; return 1 ;;
  esac
}

start_xvfb "$build"
export WINEPREFIX="$build/wineprefix" WINEDEBUG=-all
"$build/wine-run" cmd /c exit 0 >/dev/null 2>&1 || true
wineserver -p 2>/dev/null || true
cleanup() {
  wineserver -k 2>/dev/null || true
  kill "$xvfb_pid" 2>/dev/null || true
}
trap cleanup EXIT

# measure <scenario>: prints "peak_working_set host_peak" in MiB and the seconds until the
# window answered. (Wine gives another process's private bytes as 0 and a peak commit that
# does not follow its heap, so the private figures are printed by the helper only.)
measure() {
  local name=$1 best="" line
  for round in $(seq 1 "$rounds"); do
    local root=$data/$name/Game
    rm -rf "$data/$name"
    mkdir -p "$root"
    cp "$launcher" "$root/launcher.exe"
    prepare_scenario "$name" "$root"
    local hold=$data/$name/hold
    local out=$data/$name/out.txt
    "$build/wine-run" "$helper" "Z:${root//\//\\}\\launcher.exe" "$settle" "Z:${hold//\//\\}" >"$out" 2>&1 &
    local runner=$!
    local host_kib=0
    for _ in $(seq 1 3000); do
      [ -f "$hold.ready" ] && break
      kill -0 "$runner" 2>/dev/null || break
      sleep 0.1
    done
    if [ -f "$hold.ready" ]; then
      # The Linux process behind this run's launcher: the first word of its command line is
      # the launcher's Windows path.
      local winexe="Z:${root//\//\\}\\launcher.exe" proc first
      for proc in /proc/[0-9]*; do
        first=$({ tr '\0' '\n' <"$proc/cmdline"; } 2>/dev/null | head -n 1 || true)
        if [ "$first" = "$winexe" ]; then
          host_kib=$(awk '/^VmHWM:/ { print $2 }' "$proc/status" 2>/dev/null || echo 0)
          break
        fi
      done
      touch "$hold.done"
    fi
    wait "$runner" || true
    line=$(tr -d '\r' <"$out" | grep 'peak_working_set_mib=' || true)
    [ -n "$line" ] || { echo "bench: no figures for $name: $(cat "$out")" >&2; return 1; }
    local figures
    figures=$(echo "$line" | awk -v host="$host_kib" '{
      for (i = 1; i <= NF; i++) { split($i, kv, "="); v[kv[1]] = kv[2] }
      printf "%.1f %.1f %.2f", v["peak_working_set_mib"], host / 1024, v["window_seconds"]
    }')
    if [ -z "$best" ] || awk -v a="$figures" -v b="$best" 'BEGIN { split(a, x, " "); split(b, y, " "); exit !(x[1] > y[1]) }'; then
      best=$figures
    fi
  done
  echo "$best"
}

scenarios=("$@")
[ ${#scenarios[@]} -gt 0 ] || scenarios=("${all_scenarios[@]}")
normal=$(measure normal)
printf '%-16s %14s %14s %10s\n' scenario "peak WS MiB" "host peak MiB" "ready s"
report() {
  local name=$1 figures=$2
  read -r ws host win <<<"$figures"
  printf '%-16s %14s %14s %10s\n' "$name" "$ws" "$host" "$win"
}
report normal "$normal"
for name in "${scenarios[@]}"; do
  [ "$name" = normal ] && continue
  figures=$(measure "$name")
  report "$name" "$figures"
  read -r ws host _ <<<"$figures"
  read -r nws nhost _ <<<"$normal"
  echo "  more than normal: peak working set $(awk -v a="$ws" -v b="$nws" 'BEGIN { printf "%+.1f", a - b }') MiB," \
       "host peak $(awk -v a="$host" -v b="$nhost" 'BEGIN { printf "%+.1f", a - b }') MiB"
done
