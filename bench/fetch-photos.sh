#!/usr/bin/env bash
# Fetches the natural photos the quality benchmark measures: the public-domain
# and CC0 pictures that Debian's python3-skimage package ships as its data
# images (their licences are in the package's skimage/data/_fetchers.py).
# Usage: bench/fetch-photos.sh [DIR]   (default build/photos)
set -euo pipefail
target=${1:-"$(dirname "$0")/../build/photos"}
photos=(astronaut.png brick.png camera.png chelsea.png coffee.png coins.png grass.png gravel.png
        hubble_deep_field.jpg ihc.png retina.jpg rocket.jpg text.png)

mkdir -p "$target"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# As root apt-get warns that its own user cannot write here; it downloads all the same.
(cd "$work" && apt-get download python3-skimage 2>&1 >/dev/null | grep -v unsandboxed >&2 || true)
dpkg-deb -x "$work"/python3-skimage_*.deb "$work/tree"
for photo in "${photos[@]}"; do
  cp "$work"/tree/usr/lib/python3/dist-packages/skimage/data/"$photo" "$target/"
done
echo "${#photos[@]} photos in $target"
