#!/usr/bin/env bash
# A normal installation: the launcher and the sample news slides that come with the sources.
#   normal.sh <installation folder> <folder for the scenario's kept files>
set -euo pipefail
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
mkdir -p "$1/engine/launcher/skin"
cp -r "$repo/resources/skin/news" "$1/engine/launcher/skin/"
