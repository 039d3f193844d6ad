#!/usr/bin/env bash
# Builds a sanitizer configuration and runs the whole suite under it:
#   scripts/sanitize.sh address   AddressSanitizer and UndefinedBehaviorSanitizer, in build-asan/
#   scripts/sanitize.sh thread    ThreadSanitizer, in build-tsan/
# Further arguments go to ctest, e.g. scripts/sanitize.sh thread -R WorkingThread.
# Any report fails its test.
set -euo pipefail
cd "$(dirname "$0")/.."
kind=${1:-}
case "$kind" in
  address)
    build_dir=build-asan
    export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
    export LSAN_OPTIONS="suppressions=$PWD/scripts/lsan.supp"
    ;;
  thread)
    build_dir=build-tsan
    export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$PWD/scripts/tsan.supp"
    ;;
  *)
    echo "usage: scripts/sanitize.sh address|thread [ctest arguments]" >&2
    exit 2
    ;;
esac
shift
ZENTAVO_BUILD_DIR=$build_dir CMAKE_BUILD_TYPE=RelWithDebInfo scripts/build.sh -DZENTAVO_SANITIZE="$kind"
export QT_QPA_PLATFORM=offscreen
ctest --test-dir "$build_dir" --output-on-failure -j"$(nproc)" "$@"
