#!/usr/bin/env bash
# The background video's cost in the frame loop, under Wine: the time to open the
# launcher's video and, per shown frame, the upload plus the synchronous decode of the
# next frame (the loop pays this once per video frame, 30 times a second), over several
# passes including the rewinds.
#
#   bench/video.sh [build folder]      (default: <repo>/build, built by scripts/test.sh)
#   BENCH_PASSES=3                     passes through the video
set -euo pipefail
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$repo/build}
exe=$build/bench/bench_video.exe
[ -x "$build/wine-run" ] && [ -f "$exe" ] || { echo "bench: build first (scripts/test.sh)"; exit 1; }
video=$repo/resources/background.mp4
WINEDEBUG=-all "$build/wine-run" "$exe" "Z:${video//\//\\}" "${BENCH_PASSES:-3}" 2>/dev/null | tr -d '\r'
