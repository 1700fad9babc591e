#!/usr/bin/env bash
# Renders resources/icons/corvenna.svg into the PNG sizes the launcher installs. Run it after
# changing the SVG and commit the PNGs; the build itself never renders. Needs rsvg-convert
# (Debian package librsvg2-bin).
set -euo pipefail
cd "$(dirname "$0")/../resources/icons"
if ! command -v rsvg-convert >/dev/null; then
  echo "render-icons.sh: rsvg-convert is missing: apt-get install librsvg2-bin" >&2
  exit 1
fi
for size in 16 32 48 64 128 256; do
  rsvg-convert -w "$size" -h "$size" corvenna.svg -o "corvenna-$size.png"
done
