#!/bin/sh
# Renders the PNG sizes of Tertul's icon from tertul.svg, with rsvg-convert
# when it is installed and otherwise with gdk-pixbuf's thumbnailer (its SVG
# loader is the same renderer). Run it after changing the drawing.
set -eu
cd "$(dirname "$0")"
for size in 16 24 32 48 64 128 256; do
  if command -v rsvg-convert >/dev/null 2>&1; then
    rsvg-convert -w "$size" -h "$size" -o "tertul-$size.png" tertul.svg
  else
    gdk-pixbuf-thumbnailer -s "$size" tertul.svg "tertul-$size.png"
  fi
done
