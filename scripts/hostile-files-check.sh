#!/usr/bin/env bash
# Runs zentavo-cli with a memory budget of 1 GB (--memory 1G) on each hostile
# file the tests make (tests/imagefile/hostile_files.h and write_hostile_files)
# and prints, per case: the exit status, the seconds and peak memory it took
# (/usr/bin/time), whether an output was written, and what it said. A refused
# input must leave its output folder empty.
#   scripts/hostile-files-check.sh [BUILD_DIR]     (default build/)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
cmake --build "$build" --target zentavo-cli write_hostile_files >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$build/bin/write_hostile_files" "$work/in"

# Input, output name, and the exit status the sound outcome has.
cases=(
  "orientation-twice.jpg upright.png 0"
  "signed-long-width.tif out.png 1"
  "width-given-twice.tif out.png 1"
  "big-tiff.tif out.png 1"
  "ftyp-comment.ppm out.png 0"
  "overlay-tile.heic out.png 1"
  "larger-than-stated.heic out.png 1"
  "far-larger-than-stated.heic out.png 1"
  "broken-profile.png out.jpg 0"
  "huge-frame.jpg out.png 1"
  "huge-run-length.bmp out.png 1"
  "largest-claim.png out.png 1"
  "large-profile.tif out.jpg 0"
  "transparent.png out.jpg 0"
  "transparent.png out.bmp 0"
  "transparent.png out.tif 0"
  "wide.png out.jpg 1"
)
faults=0
printf '%-28s %-10s %4s %7s %8s %-7s %s\n' input output exit seconds "peak MB" written message
for entry in "${cases[@]}"; do
  read -r input output expected <<<"$entry"
  out=$work/out-${input%.*}-${output##*.}
  mkdir "$out"
  status=0
  /usr/bin/time -f '%e %M' -o "$work/time" "$build/bin/zentavo-cli" --processor cpu --memory 1G \
    "$work/in/$input" "$out/$output" >"$work/said" 2>&1 </dev/null || status=$?
  read -r seconds kilobytes < <(tail -1 "$work/time")
  written=$([ -e "$out/$output" ] && echo yes || echo no)
  message=$(grep -v '^libpng warning' "$work/said" | tr '\n' ' ' | sed 's|'"$work"'/[^ :]*/||g')
  printf '%-28s %-10s %4s %7s %8s %-7s %s\n' "$input" "$output" "$status" "$seconds" "$((kilobytes / 1024))" \
    "$written" "$message"
  leftovers=$(ls -A "$out" | grep -vx "$output" || true)
  if [ "$status" != "$expected" ] || [ "$kilobytes" -ge $((1024 * 1024)) ] ||
     awk -v s="$seconds" 'BEGIN { exit !(s >= 5) }' || [ -n "$leftovers" ] ||
     { [ "$status" != 0 ] && [ "$written" = yes ]; }; then
    echo "  ^ not as it should be: exit $expected, under 5 s and 1 GB, nothing written when refused" >&2
    faults=$((faults + 1))
  fi
done
exit $((faults > 0))
