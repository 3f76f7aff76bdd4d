#!/usr/bin/env bash
# Draws the launcher's artwork and writes it into the repository: the background image,
# the logo, the background video, the sample news slides and the small test pictures.
# The results are committed, so a build never needs this; run it after changing the
# drawing code. Installs what it needs from Debian first.
#
#   tools/artwork/generate.sh            everything
#   tools/artwork/generate.sh --no-video the still images only (quick)
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
packages=(python3 python3-numpy python3-pil ffmpeg)
as_root() { if [ "$(id -u)" = 0 ]; then "$@"; else sudo "$@"; fi; }

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "artwork: installing Debian packages: ${missing[*]}"
  as_root apt-get update >/dev/null
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}" >/dev/null
fi

# Debian's own interpreter, which sees the packages above.
exec /usr/bin/python3 "$repo/tools/artwork/draw.py" --repo "$repo" "$@"
