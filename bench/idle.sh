#!/usr/bin/env bash
# The launcher at rest, as a player leaves it: up to date with a published sample game, its
# news and slides shown and the login server online, on a virtual display (Xvfb) where the
# software renderer (llvmpipe) has no vertical sync to hold presenting to the display. With
# the background video and without it (Media Foundation turned off for Wine, so that the
# still image is drawn instead, as on a system without it), each phase BENCH_SECONDS long:
#   rest       nothing happening;
#   minimised  after a click on the screen's own minimise button (xdotool; without a window
#              manager, as here, "xdotool windowminimize" changes nothing);
#   hidden     hidden by another program (bench_idle.exe), as nothing on the display can.
# For each: the launcher's processor use (its Linux process, every thread, from /proc; % of
# one core), the display server's, frames presented a second (counted in Wine's trace of
# buffer swaps, one line per present) and the resident memory.
#
# The launcher is the end-to-end tests' build (build/e2e: loopback build-time values, the
# tests' publisher key). It needs 127.0.0.1 at the tests' web port and at 15100, so run it in
# a network namespace of its own:
#   unshare -n bash -c 'ip link set lo up; bench/idle.sh [build folder]'
#   (default build folder: <repo>/build, built by scripts/test.sh)
#   BENCH_SECONDS=10   length of each measured phase
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../scripts/common.sh"
build=${1:-$repo/build}
seconds=${BENCH_SECONDS:-10}
launcher_exe=$build/e2e/launcher.exe
helper=$build/bench/bench_idle.exe
for f in "$build/wine-run" "$launcher_exe" "$helper" "$build/sample/Game.exe" "$build/e2e/publisher-key.pem"; do
  [ -e "$f" ] || { echo "bench: build first (scripts/test.sh): $f is missing"; exit 1; }
done
unset http_proxy https_proxy all_proxy HTTP_PROXY HTTPS_PROXY ALL_PROXY
port=$(sed -n 's/^LAUNCHER_E2E_PORT:[A-Z]*=//p' "$build/CMakeCache.txt")
login_port=15100
for p in "$port" "$login_port"; do
  if (exec 3<>"/dev/tcp/127.0.0.1/$p") 2>/dev/null; then
    echo "bench: 127.0.0.1:$p is taken; run in a network namespace of its own (see the head of $0)"
    exit 1
  fi
done

data=$build/bench-data/idle
rm -rf "$data" && mkdir -p "$data/content/assets/base" "$data/content/data" "$data/server" "$data/nginx/temp"
publish=(/usr/bin/python3 "$repo/tools/publish/publish.py")
cp "$build/sample/Game.exe" "$data/content/Game.exe"
head -c 1500000 /dev/urandom >"$data/content/assets/base/sound.pak"
awk 'BEGIN { for (i = 0; i < 60000; i++) printf "world tile %06d: grass, stone, water\n", i }' >"$data/content/assets/base/world.pak"
printf '[game]\nname=Sample game\n' >"$data/content/data/game.ini"
"${publish[@]}" build --content "$data/content" --out "$data/server" --private-key "$build/e2e/publisher-key.pem" \
  --object-base-url "http://127.0.0.1:$port/objects" --build "idle 1.0" --executable Game.exe --complete \
  --lz4 assets/base/world.pak >/dev/null
cp "$repo/tools/samplegame/news.json" "$data/server/news.json"

start_nginx "$data/nginx" "$port" "$data/server"
start_login_listener "$login_port"
start_xvfb "$data"
launcher_run=""
launcher_pid=""
launcher_mark=""
# Ends the launcher's process, when it still runs (and is still the one this script started).
stop_launcher() {
  [ -n "$launcher_pid" ] && grep -qz "^IDLE_BENCH_MARK=$launcher_mark$" "/proc/$launcher_pid/environ" 2>/dev/null &&
    kill "$launcher_pid" 2>/dev/null || true
  [ -z "$launcher_run" ] || kill "$launcher_run" 2>/dev/null || true
}
cleanup() {
  stop_launcher
  kill "$nginx_pid" "$login_pid" "$xvfb_pid" 2>/dev/null || true
}
trap cleanup EXIT
for _ in $(seq 1 100); do (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break; sleep 0.1; done

# helper <command> [handle]: bench_idle.exe inside Wine; its answer without line ends.
helper() { WINEDEBUG=-all "$build/wine-run" "$helper" "$@" 2>/dev/null | tr -d '\r'; }


ticks_per_second=$(getconf CLK_TCK)
# cpu_ticks <pid>: user and system time of the process, all its threads.
cpu_ticks() { awk '{ sub(/^.*\) /, ""); print $12 + $13 }' "/proc/$1/stat"; }
presents() { grep -c 'glxdrv_wglSwapBuffers' "$1" || true; }
# measure <pid> <trace> -> "cpu% xvfb-cpu% presents/s rss-MiB"
measure() {
  local c0 x0 f0 c1 x1 f1 rss
  c0=$(cpu_ticks "$1"); x0=$(cpu_ticks "$xvfb_pid"); f0=$(presents "$2")
  sleep "$seconds"
  c1=$(cpu_ticks "$1"); x1=$(cpu_ticks "$xvfb_pid"); f1=$(presents "$2")
  rss=$(awk '/^VmRSS:/ { printf "%d", $2 / 1024 }' "/proc/$1/status")
  awk -v c=$((c1 - c0)) -v x=$((x1 - x0)) -v f=$((f1 - f0)) -v s="$seconds" -v t="$ticks_per_second" -v r="$rss" \
    'BEGIN { printf "%6.1f %6.1f %7.1f %6d", 100 * c / t / s, 100 * x / t / s, f / s, r }'
}

results=()
# run_case <name> <Wine DLL overrides>: the three phases for one launcher.
run_case() {
  local name=$1 overrides=$2 install=$data/Game-$1 mark="idle-bench-$$-$1" log trace pid="" hwnd xid width state
  mkdir -p "$install/engine/launcher/skin/news"
  cp "$launcher_exe" "$install/launcher.exe"
  cp "$repo"/resources/skin/news/slide_*.png "$install/engine/launcher/skin/news/"
  # A returning player's settings: no first-start notice over the screen.
  printf '{"viewport": {"width": 1600, "height": 900}, "launcher": {"download_kbps": 0}}' >"$install/settings.json"
  log=$install/engine/launcher/launcher.log
  trace=$data/trace-$name.txt
  (cd "$install" && IDLE_BENCH_MARK=$mark WINEDEBUG=trace+wgl WINEDLLOVERRIDES=$overrides \
    "$build/wine-run" launcher.exe >"$trace" 2>&1) &
  launcher_run=$!
  for _ in $(seq 1 240); do
    up_to_date "$data/server/manifest.json" "$install" && grep -q 'login server .* is online' "$log" 2>/dev/null &&
      grep -q 'GET /news.json' "$data/nginx/access.log" && break
    kill -0 "$launcher_run" 2>/dev/null || { echo "bench: the launcher ended early; its log:"; cat "$log"; exit 1; }
    sleep 0.5
  done
  up_to_date "$data/server/manifest.json" "$install" || { echo "bench: no up-to-date installation within 120 s; the log:"; cat "$log"; exit 1; }
  for p in /proc/[0-9]*; do
    [ "$(cat "$p/comm" 2>/dev/null)" = launcher.exe ] && grep -qz "^IDLE_BENCH_MARK=$mark$" "$p/environ" 2>/dev/null &&
      pid=${p#/proc/}
  done
  [ -n "$pid" ] || { echo "bench: the launcher's process was not found"; exit 1; }
  launcher_pid=$pid
  launcher_mark=$mark
  sleep 3   # the run's end, the news list and the slides settle
  results+=("$(printf '%-14s %-10s %s' "$name" rest "$(measure "$pid" "$trace")")")

  hwnd=$(helper find)
  xid=$(xdotool search --onlyvisible --name '^Game Launcher$' | tail -n 1)
  width=$(xwininfo -id "$xid" | awk '/Width:/ { print $2 }')
  # The minimise button of the top bar: 34 x 24 at (width - 84, 18).
  for _ in 1 2 3 4 5; do
    xdotool mousemove --window "$xid" $((width - 84 + 17)) 30 sleep 0.05 mousedown 1 sleep 0.1 mouseup 1
    sleep 1
    state=$(helper state "$hwnd")
    [ "$state" = minimised ] && break
  done
  [ "$state" = minimised ] || { echo "bench: the minimise button did not minimise the window ($state)"; exit 1; }
  sleep 1
  results+=("$(printf '%-14s %-10s %s' "$name" minimised "$(measure "$pid" "$trace")")")

  helper restore "$hwnd" >/dev/null
  sleep 2
  helper hide "$hwnd" >/dev/null || { echo "bench: the window could not be hidden"; exit 1; }
  sleep 1
  results+=("$(printf '%-14s %-10s %s' "$name" hidden "$(measure "$pid" "$trace")")")
  helper show "$hwnd" >/dev/null
  helper close "$hwnd" >/dev/null
  for _ in $(seq 1 60); do kill -0 "$launcher_run" 2>/dev/null || break; sleep 0.5; done
  stop_launcher
  wait "$launcher_run" 2>/dev/null || true
  launcher_run=""
  launcher_pid=""
}

echo "bench: the launcher at rest on $DISPLAY (Xvfb, llvmpipe), $seconds s a phase"
run_case with-video "mscoree,mshtml="
run_case without-video "mscoree,mshtml,mfplat,mfreadwrite="
grep -q 'Media Foundation unavailable, background video disabled' "$data/Game-without-video/engine/launcher/launcher.log" ||
  echo "bench: warning: the launcher without Media Foundation still played its video"
grep -q 'background video disabled' "$data/Game-with-video/engine/launcher/launcher.log" &&
  echo "bench: warning: the launcher with Media Foundation did not play its video"
echo "launcher         phase       cpu %  Xvfb %  frames/s  RSS MiB"
for line in "${results[@]}"; do echo "$line"; done
echo "(cpu %: of one core, the launcher's every thread; frames/s: frames presented (minimised or hidden the loop"
echo " still runs a few times a second but draws nothing); Xvfb reports no refresh rate: 60 Hz is taken)"
