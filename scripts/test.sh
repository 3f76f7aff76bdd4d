#!/usr/bin/env bash
# Builds the launcher and its tests for Windows and runs every test under Wine, with a
# virtual display for the tests that open windows. Does all set-up itself.
#
#   scripts/test.sh                 everything
#   scripts/test.sh -R http         only tests whose name matches (any ctest arguments)
#   LAUNCHER_BUILD_DIR=...          build folder (default: <repo>/build)
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${LAUNCHER_BUILD_DIR:-$repo/build}

bash "$repo/scripts/deps.sh"

echo "test: configuring and building in $build"
mkdir -p "$build"
cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$repo/cmake/mingw-w64-x86_64.cmake" \
  -DLAUNCHER_DEPS_DIR="${LAUNCHER_DEPS_DIR:-$repo/.deps}" >"$build/configure.log" 2>&1 ||
  { cat "$build/configure.log"; echo "test: configuring failed"; exit 1; }
cmake --build "$build" -j "$(nproc)" 2>&1 | grep -v '^\[' || true
[ "${PIPESTATUS[0]}" -eq 0 ] || { echo "test: the build failed"; exit 1; }

# One virtual display for the whole run.
rm -f "$build/xvfb.display"
Xvfb -displayfd 9 -screen 0 1600x900x24 -nolisten tcp 9>"$build/xvfb.display" 2>/dev/null &
xvfb=$!
for _ in $(seq 1 100); do [ -s "$build/xvfb.display" ] && break; sleep 0.1; done
[ -s "$build/xvfb.display" ] || { echo "test: Xvfb did not start"; exit 1; }
export DISPLAY=":$(head -n 1 "$build/xvfb.display")"

export WINEPREFIX="$build/wineprefix"
export WINEDEBUG=-all
cleanup() {
  wineserver -k 2>/dev/null || true
  kill "$xvfb" 2>/dev/null || true
}
trap cleanup EXIT
"$build/wine-run" cmd /c exit 0 >/dev/null 2>&1 || true   # creates the prefix on first use
wineserver -p 2>/dev/null || true

# Scratch folders of an earlier, interrupted run (some may be too deep for Wine to remove).
rm -rf "$build/scratch"

cd "$build"
ctest --output-on-failure --timeout 900 -j "${LAUNCHER_TEST_JOBS:-8}" "$@"
