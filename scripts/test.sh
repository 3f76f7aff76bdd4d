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

# What a failing run shows: each failed program's failed cases with their messages (no
# line per passing case), cut to its head and tail when long. A program still running
# shortly before ctest's time limit first prints the stacks of its threads.
export GTEST_BRIEF=1 GTEST_COLOR=no
export LAUNCHER_STACKS_AFTER=${LAUNCHER_STACKS_AFTER:-540}
rm -rf "$build/hang-stacks"

cd "$build"
status=0
ctest --output-on-failure --test-output-size-failed 6000 --test-output-truncation middle \
  --timeout 900 -j "${LAUNCHER_TEST_JOBS:-8}" "$@" || status=$?
if [ $status -ne 0 ]; then
  echo "test: the whole output of every test is in $build/Testing/Temporary/LastTest.log" >&2
fi
exit $status
