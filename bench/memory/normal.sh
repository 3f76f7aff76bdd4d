#!/usr/bin/env bash
# A returning player's installation: the launcher, the sample news slides that come with
# the sources and a settings.json of a few kilobytes.
#   normal.sh <installation folder> <folder for the scenario's kept files>
set -euo pipefail
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
mkdir -p "$1/engine/launcher/skin"
cp -r "$repo/resources/skin/news" "$1/engine/launcher/skin/"
cp "$repo/tests/core/data/settings_before.json" "$1/settings.json"
