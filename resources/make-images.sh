#!/usr/bin/env bash
# Draws the program's icons and logo with ImageMagick. The PNGs are committed;
# run this only to change a picture. Every icon is drawn on a 128 x 128 canvas
# and scaled down, which gives clean edges at 32 x 32.
set -euo pipefail
cd "$(dirname "$0")"

BLUE='#1f5fa8'; GREEN='#2e8b3a'; RED='#c62828'; ORANGE='#e08a00'
GREY='#6b6b6b'; DARK='#37474f'; LIGHT='#eceff1'

# Strip time stamps so a re-run gives the same bytes.
png() { convert -size 128x128 xc:none "$@" -strip -define png:exclude-chunks=date,time "PNG32:$OUT"; }
icon() { # name size draw-args...
  local name=$1 size=$2; shift 2
  OUT=$name.png png "$@"
  if [ "$size" != 128 ]; then
    convert "$name.png" -filter Lanczos -resize "${size}x${size}" -strip \
      -define png:exclude-chunks=date,time "PNG32:$name.png"
  fi
}

# Shared drawings fill the array A.

# An open arc as a polyline (round joins: mitred ones spike).
arc() { # cx cy r from-degrees to-degrees
  awk -v cx="$1" -v cy="$2" -v r="$3" -v a="$4" -v b="$5" 'BEGIN {
    printf "stroke-linecap round stroke-linejoin round polyline"
    for (i = 0; i <= 24; i++) { t = (a + (b - a) * i / 24) * 3.14159265 / 180
      printf " %.1f,%.1f", cx + r * cos(t), cy + r * sin(t) }
  }'
}

# Reader with antenna waves, shared by the three connect pictures.
reader() { # wave colour
  A=(-fill "$DARK" -stroke none -draw "roundrectangle 14,70 74,118 8,8" \
       -fill "$LIGHT" -draw "roundrectangle 22,78 66,94 3,3" \
       -fill "$1" -draw "circle 30,108 30,103" \
       -fill none -stroke "$1" -strokewidth 7 \
       -draw "$(arc 62 66 22 -80 -10)" -draw "$(arc 62 66 40 -80 -10)")
}

icon APPICON 32 \
  -fill "$BLUE" -draw "roundrectangle 4,4 123,123 22,22" \
  -fill white -draw "roundrectangle 38,18 58,88 10,10" -draw "circle 48,96 48,78" \
  -fill "$RED" -draw "roundrectangle 44,44 52,92 4,4" -draw "circle 48,96 48,84" \
  -fill none -stroke white -strokewidth 7 \
  -draw "$(arc 62 56 20 -55 55)" -draw "$(arc 62 56 38 -55 55)"

icon ICO_PAUSE 32 \
  -fill "$BLUE" -draw "roundrectangle 26,16 54,112 8,8" -draw "roundrectangle 74,16 102,112 8,8"

icon ICO_CLEAR 32 \
  -fill white -stroke "$GREY" -strokewidth 5 -draw "roundrectangle 20,8 100,120 6,6" \
  -stroke "$GREY" -strokewidth 5 -draw "line 34,34 86,34" -draw "line 34,52 86,52" -draw "line 34,70 70,70" \
  -stroke "$RED" -strokewidth 14 -draw "line 56,64 116,120" -draw "line 116,64 56,120"

plug() { # colour gap
  local g=$2
  A=(-fill "$1" -stroke none \
    -draw "roundrectangle $((6)),44 $((50-g)),84 8,8" \
    -draw "rectangle $((50-g)),52 $((66-g)),58" -draw "rectangle $((50-g)),70 $((66-g)),76" \
    -draw "roundrectangle $((66+g)),40 $((110+g)),88 8,8" \
    -draw "rectangle 0,60 10,68" -draw "rectangle $((106+g)),60 128,68")
}
plug "$GREY" 10; icon ICO_CONNECT_OFF 32 "${A[@]}" \
  -stroke "$RED" -strokewidth 10 -draw "line 64,20 64,108"
plug "$GREEN" 0; icon ICO_CONNECT_ON 32 "${A[@]}"

console() { # screen colour, prompt colour
  A=(-fill "$DARK" -stroke none -draw "roundrectangle 6,14 122,114 10,10" \
       -fill "$1" -draw "rectangle 16,24 112,104" \
       -fill none -stroke "$2" -strokewidth 9 -draw "stroke-linejoin round polyline 30,44 50,62 30,80" \
       -draw "line 58,84 90,84")
}
console '#90a4ae' '#eceff1'; icon ICO_CONSOLE_OFF 32 "${A[@]}"
console black '#39d353'; icon ICO_CONSOLE_ON 32 "${A[@]}"

icon ICO_ABOUT 32 -fill "$BLUE" -draw "circle 64,64 64,6" \
  -fill white -draw "circle 64,34 64,24" -draw "roundrectangle 55,52 73,104 6,6"

icon ICO_EXIT 32 -fill "$RED" -draw "circle 64,64 64,6" \
  -fill none -stroke white -strokewidth 11 -draw "$(arc 64 66 32 -50 230)" \
  -draw "line 64,22 64,62"

icon ICO_INVENTORY_SEARCH 32 \
  -fill none -stroke "$BLUE" -strokewidth 14 -draw "circle 52,52 52,18" \
  -stroke "$DARK" -strokewidth 20 -draw "line 80,80 114,114"

icon ICO_INVENTORY_FOUND 32 -fill "$GREEN" -draw "circle 64,64 64,6" \
  -fill none -stroke white -strokewidth 14 -draw "stroke-linejoin round polyline 34,66 56,88 96,42"

icon ICO_INVENTORY_FAIL 32 -fill "$RED" -draw "circle 64,64 64,6" \
  -fill none -stroke white -strokewidth 14 -draw "line 42,42 86,86" -draw "line 86,42 42,86"

reader "$ORANGE"; icon ICO_CONNECT_SEARCH 128 "${A[@]}" \
  -fill none -stroke "$ORANGE" -strokewidth 7 -draw "$(arc 62 66 58 -80 -10)"
reader "$GREEN"; icon ICO_CONNECT_FOUND 128 "${A[@]}" \
  -fill "$GREEN" -stroke white -strokewidth 4 -draw "circle 100,100 100,76" \
  -fill none -stroke white -strokewidth 8 -draw "stroke-linejoin round polyline 88,100 97,109 113,91"
reader "$GREY"; icon ICO_CONNECT_FAIL 128 "${A[@]}" \
  -fill "$RED" -stroke white -strokewidth 4 -draw "circle 100,100 100,76" \
  -fill none -stroke white -strokewidth 8 -draw "line 90,90 110,110" -draw "line 110,90 90,110"

convert -size 326x144 xc:white \
  -fill "$BLUE" -stroke none -draw "polygon 20,30 44,30 66,92 88,30 112,30 78,118 54,118" \
  -fill "$ORANGE" -draw "polygon 88,30 112,30 100,62" \
  -fill "$DARK" -font Liberation-Sans-Bold -pointsize 46 -annotate +124+86 'VELTRIX' \
  -fill "$GREY" -font Liberation-Sans -pointsize 15 -annotate +127+112 'RFID sensor systems' \
  -strip -define png:exclude-chunks=date,time PNG24:BMP_VELTRIX_LOGO.png
