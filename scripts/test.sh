#!/usr/bin/env bash
# Builds the launcher and its tests for Windows and runs every test under Wine, with a
# virtual display for the tests that open windows. Does all set-up itself.
#
#   scripts/test.sh                 everything
#   scripts/test.sh -R http         only tests whose name matches (any ctest arguments)
#   LAUNCHER_BUILD_DIR=...          build folder (default: <repo>/build)
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

echo "test: building in $build"
build_tree

start_xvfb "$build"
export WINEPREFIX="$build/wineprefix"
export WINEDEBUG=-all
cleanup() {
  wineserver -k 2>/dev/null || true
  kill "$xvfb_pid" 2>/dev/null || true
}
trap cleanup EXIT
# Wine's own services start with the first program; started here, outside ctest, they do
# not hold a test's output open (ctest would count their lifetime as the test's).
"$build/wine-run" cmd /c exit 0 >/dev/null 2>&1 || true
wineserver -p 2>/dev/null || true

# Scratch folders of an earlier, interrupted run (some may be too deep for Wine to remove).
rm -rf "$build/scratch"

cd "$build"
ctest --output-on-failure --timeout 900 -j "${LAUNCHER_TEST_JOBS:-8}" "$@"
