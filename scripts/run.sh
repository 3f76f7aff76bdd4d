#!/usr/bin/env bash
# Builds the launcher and starts it under Wine from a sample installation folder, on your
# display when there is one (DISPLAY set) or else on a virtual one. A screenshot of the
# screen is written to build/demo/screenshot.png a few seconds after start. On a virtual
# display the launcher is closed after the screenshot; on yours it runs until you close it.
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${LAUNCHER_BUILD_DIR:-$repo/build}
demo=$build/demo

bash "$repo/scripts/deps.sh"
mkdir -p "$build"
cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$repo/cmake/mingw-w64-x86_64.cmake" \
  -DLAUNCHER_DEPS_DIR="${LAUNCHER_DEPS_DIR:-$repo/.deps}" >"$build/configure.log" 2>&1 ||
  { cat "$build/configure.log"; echo "run: configuring failed"; exit 1; }
cmake --build "$build" -j "$(nproc)" --target launcher >"$build/build.log" 2>&1 ||
  { tail -n 40 "$build/build.log"; echo "run: the build failed"; exit 1; }

# A fresh sample installation: the launcher works on the folder that holds it.
rm -rf "$demo" && mkdir -p "$demo/Game"
cp "$build/launcher.exe" "$demo/Game/"

virtual=""
if [ -z "${DISPLAY:-}" ]; then
  rm -f "$demo/xvfb.display"
  Xvfb -displayfd 9 -screen 0 1600x900x24 -nolisten tcp 9>"$demo/xvfb.display" 2>/dev/null &
  virtual=$!
  for _ in $(seq 1 100); do [ -s "$demo/xvfb.display" ] && break; sleep 0.1; done
  export DISPLAY=":$(head -n 1 "$demo/xvfb.display")"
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
