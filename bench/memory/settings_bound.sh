#!/usr/bin/env bash
# A normal installation whose settings.json is just under the size the launcher reads
# (1 MiB), made of the elements that cost a parser most memory for their bytes.
#   settings_bound.sh <installation folder> <folder for the scenario's kept files>
set -euo pipefail
bash "$(dirname "${BASH_SOURCE[0]}")/normal.sh" "$1" "$2"
python3 - "$1/settings.json" <<'PY'
import sys
bound = 1024 * 1024
head, tail = '{"sound": {"music_volume": 55}, "h": [', '[]]}'
body = "[],"
count = (bound - len(head) - len(tail)) // len(body)
with open(sys.argv[1], "w") as f:
    f.write(head + body * count + tail)
PY
