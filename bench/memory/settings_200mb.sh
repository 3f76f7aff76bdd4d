#!/usr/bin/env bash
# A normal installation whose settings.json is 200 MB: an object holding one array of 100
# million of the smallest elements (made once, kept beside the scenario).
#   settings_200mb.sh <installation folder> <folder for the scenario's kept files>
set -euo pipefail
bash "$(dirname "${BASH_SOURCE[0]}")/normal.sh" "$1" "$2"
mkdir -p "$2"
big=$2/settings-200mb.json
if [ ! -f "$big" ] || [ "$(stat -c %s "$big")" -lt 209715200 ]; then
  python3 - "$big" <<'PY'
import sys
with open(sys.argv[1], "w") as f:
    f.write('{"sound": {"music_volume": 55}, "history": [')
    chunk = "0," * 524288  # 1 MiB of the smallest elements
    for _ in range(200):
        f.write(chunk)
    f.write("0]}")
PY
fi
cp "$big" "$1/settings.json"
