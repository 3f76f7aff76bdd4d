#!/usr/bin/env bash
# Makes the launcher's two static font faces from Debian's variable Inter font:
# resources/inter_reg.ttf (weight 400) and resources/inter_bold.ttf (weight 700), with
# the font's licence beside them. The generated files are committed, so a build never
# runs this; run it again only to remake them (for example after a new Debian release).
#
#   tools/artwork/fonts.sh
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
out=$repo/resources
source_font=/usr/share/fonts/truetype/inter-vf/Inter-roman.var.ttf
copyright=/usr/share/doc/fonts-inter-variable/copyright
python=/usr/bin/python3  # Debian's, which sees python3-fonttools

as_root() { if [ "$(id -u)" = 0 ]; then "$@"; else sudo "$@"; fi; }
packages=(fonts-inter-variable python3-fonttools)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "fonts: installing ${missing[*]}"
  as_root apt-get update -qq
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
[ -f "$source_font" ] || { echo "fonts: $source_font missing (Debian package fonts-inter-variable)" >&2; exit 1; }

# The same input gives the same bytes: the fonts' time stamps come from the source font.
SOURCE_DATE_EPOCH=$(stat -c %Y "$source_font")
export SOURCE_DATE_EPOCH

# Pins the weight axis (the only one of the roman font) so the result is a plain static
# TrueType font: the UI's rasteriser would otherwise draw the default instance, regular.
instance() {
  local weight=$1 target=$2
  "$python" -m fontTools.varLib.instancer "$source_font" "wght=$weight" --update-name-table --quiet \
    -o "$target.new" >/dev/null
  mv "$target.new" "$target"
}
instance 400 "$out/inter_reg.ttf"
instance 700 "$out/inter_bold.ttf"

# Static, with the Turkish letters, and the bold face really heavier.
"$python" - "$out/inter_reg.ttf" "$out/inter_bold.ttf" <<'PY'
import sys
from fontTools.pens.areaPen import AreaPen
from fontTools.ttLib import TTFont
regular, bold = (TTFont(p) for p in sys.argv[1:3])
for name, font in (("regular", regular), ("bold", bold)):
    if "fvar" in font or "gvar" in font:
        sys.exit(f"fonts: the {name} face is still variable")
    cmap = font.getBestCmap()
    absent = [c for c in "ıİşŞğĞüÜöÖçÇ" if ord(c) not in cmap]
    if absent:
        sys.exit(f"fonts: the {name} face lacks {''.join(absent)}")
def ink(font, text):
    glyphs, cmap, total = font.getGlyphSet(), font.getBestCmap(), 0.0
    for char in text:
        pen = AreaPen(glyphs)
        glyphs[cmap[ord(char)]].draw(pen)
        total += abs(pen.value)
    return total
if regular["OS/2"].usWeightClass != 400 or bold["OS/2"].usWeightClass != 700:
    sys.exit("fonts: weight classes are not 400 and 700")
sample = "OYNA Ayarlar"
if ink(bold, sample) < 1.3 * ink(regular, sample):
    sys.exit("fonts: the bold face does not carry clearly more ink than the regular one")
print(f"fonts: regular {regular['name'].getDebugName(2)}, bold {bold['name'].getDebugName(2)}, "
      f"ink ratio {ink(bold, sample) / ink(regular, sample):.2f}")
PY

cp "$copyright" "$out/inter_LICENSE.txt"
ls -l "$out/inter_reg.ttf" "$out/inter_bold.ttf" "$out/inter_LICENSE.txt"
