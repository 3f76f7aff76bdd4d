#!/usr/bin/env bash
# Builds the launcher and starts it under Wine from a sample installation folder, on your
# display when there is one (DISPLAY set) or else on a virtual one. A screenshot of the
# screen is written to build/demo/screenshot.png a few seconds after start. On a virtual
# display the launcher is closed after the screenshot; on yours it runs until you close it.
set -euo pipefail

source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
demo=$build/demo

build_tree launcher

# A fresh sample installation: the launcher works on the folder that holds it.
rm -rf "$demo" && mkdir -p "$demo/Game"
cp "$build/launcher.exe" "$demo/Game/"

virtual=""
if [ -z "${DISPLAY:-}" ]; then
  start_xvfb "$demo"
  virtual=$xvfb_pid
fi
cleanup() {
  [ -n "$virtual" ] || return 0
  WINEPREFIX="$build/wineprefix" wineserver -k 2>/dev/null || true
  kill "$virtual" 2>/dev/null || true
}
trap cleanup EXIT

echo "run: starting $demo/Game/launcher.exe on display $DISPLAY"
(cd "$demo/Game" && "$build/wine-run" launcher.exe "$@") &
launcher=$!
sleep 8
import -window root "$demo/screenshot.png" && echo "run: screenshot written to $demo/screenshot.png"
if [ -n "$virtual" ]; then
  # Alt+F4 on the window: the launcher's own orderly shutdown.
  xdotool search --name "Game Launcher" key --window %1 alt+F4 >/dev/null 2>&1 || kill "$launcher" 2>/dev/null || true
fi
wait "$launcher" || true
echo "run: the launcher's log is $demo/Game/engine/launcher/launcher.log:"
cat "$demo/Game/engine/launcher/launcher.log" 2>/dev/null || true
