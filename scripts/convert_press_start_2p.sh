#!/usr/bin/env bash
# Makes data/fonts/press_start_2p.ttf from the Latin WOFF of the npm package
# @fontsource/press-start-2p (SIL Open Font Licence 1.1). Run once by hand when
# the font is to be refreshed; the TTF and its licence are committed.
# Needs npm and Debian's python3-fonttools (run by /usr/bin/python3).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
cd "$tmp"
npm pack --silent @fontsource/press-start-2p >/dev/null
tar xzf fontsource-press-start-2p-*.tgz
/usr/bin/python3 - package/files/press-start-2p-latin-400-normal.woff "$root/data/fonts/press_start_2p.ttf" <<'PY'
import sys
from fontTools.ttLib import TTFont
font = TTFont(sys.argv[1])
font.flavor = None  # plain TrueType instead of WOFF
font.save(sys.argv[2])
PY
cp package/LICENSE "$root/data/fonts/press_start_2p.LICENSE.txt"
echo "wrote $root/data/fonts/press_start_2p.ttf"
