#!/usr/bin/env bash
# Builds the Debian package (zentavo_VERSION-1_ARCH.deb) in build-package/ (or $ZENTAVO_BUILD_DIR):
# a Release build without sanitizers or tests, installed under /usr. Install it with
#   sudo apt-get install ./build-package/zentavo_*.deb
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
export ZENTAVO_BUILD_DIR=${ZENTAVO_BUILD_DIR:-build-package}
CMAKE_BUILD_TYPE=Release scripts/build.sh -DZENTAVO_SANITIZE=OFF -DBUILD_TESTING=OFF
rm -f "$ZENTAVO_BUILD_DIR"/zentavo_*.deb
(cd "$ZENTAVO_BUILD_DIR" && cpack -G DEB >/dev/null)
echo "Built $(ls "$ZENTAVO_BUILD_DIR"/zentavo_*.deb)"
