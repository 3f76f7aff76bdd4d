#!/usr/bin/env bash
# Remakes the pictures of what the player sees in docs/screens: the main screen during an
# update (main.png), up to date with the first-start notice (main_notice.png), and each tab
# of the settings window (settings_*.png). The screen test program draws them with the
# launcher's own artwork and SDL's software renderer, which gives the same pixels on every
# machine, on a virtual display under Wine. The update's figures and texts are the patch
# service's own: it runs against a release that the test publishes and serves on
# 127.0.0.1, once stopped half-way through its download and once finding the game up to
# date. A picture is written only when its state was reached; the script then fails.
set -euo pipefail
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
LAUNCHER_UPDATE_SCREENS=1 bash "$repo/scripts/test.sh" -R '^screen_screenshots_test$'
ls -l "$repo"/docs/screens/main*.png "$repo"/docs/screens/settings_*.png
