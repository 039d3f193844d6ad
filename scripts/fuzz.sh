#!/usr/bin/env bash
# Runs one fuzz target of the file library with libFuzzer, on one core:
#   scripts/fuzz.sh TARGET SECONDS [libFuzzer options]
# Targets: image_header image_damage metadata_read metadata_write heif_read
# image_read round_trip xmp_repair. Builds them with clang, AddressSanitizer and UBSan in
# build-fuzz/ (the file library and the targets alone). The corpus grows in
# build-fuzz/corpus/TARGET, seeded the first time with small valid files of
# every format; fuzz/regressions/TARGET (the inputs that once broke the target)
# is read as well. An input that breaks the target is saved in
# build-fuzz/findings/TARGET/ and the run stops with a non-zero status; once
# mended, put it in fuzz/regressions/TARGET/, where ./test.sh replays it.
set -euo pipefail
cd "$(dirname "$0")/.."
targets=(image_header image_damage metadata_read metadata_write heif_read image_read round_trip xmp_repair)
target=${1:-}
seconds=${2:-}
if [[ ! " ${targets[*]} " == *" $target "* || ! "$seconds" =~ ^[0-9]+$ ]]; then
  echo "usage: scripts/fuzz.sh TARGET SECONDS [libFuzzer options]" >&2
  echo "targets: ${targets[*]}" >&2
  exit 2
fi
shift 2

# clang and its libFuzzer runtime: the ordinary build needs neither.
if ! command -v clang++-14 >/dev/null || [ ! -e "$(clang++-14 -print-resource-dir)/lib/linux/libclang_rt.fuzzer-x86_64.a" ]; then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  $SUDO apt-get update -q
  $SUDO apt-get install -y -q --no-install-recommends clang-14 libclang-rt-14-dev
fi

build=build-fuzz
CC=clang-14 CXX=clang++-14 cmake -S . -B "$build" -DZENTAVO_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"$(nproc)" --target "fuzz_$target" make_seed_corpus

corpus=$build/corpus/$target
findings=$build/findings/$target
mkdir -p "$corpus" "$findings" "$build/logs" "fuzz/regressions/$target"
if [ -z "$(ls -A "$corpus")" ]; then
  "$build/bin/make_seed_corpus" "$target" "$corpus"
fi

# Memory: the targets let a file's decoding take 64 MB (16 MB in the round
# trip); a decoder that allocates far beyond what its header claimed stops
# the run. Time: ten seconds for one input is a hang.
export ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1:handle_abort=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
log=$build/logs/$target-$(date -u +%Y%m%dT%H%M%S).log # one per run, kept
status=0
# On one core: the libraries' own threads (OpenCV's loops, libheif's tiles) share it.
taskset -c "$(($(nproc) - 1))" "$build/bin/fuzz_$target" "$corpus" "fuzz/regressions/$target" \
  -max_total_time="$seconds" -timeout=10 \
  -rss_limit_mb=2048 -malloc_limit_mb=1024 -artifact_prefix="$findings/" -print_final_stats=1 "$@" \
  2>&1 | tee "$log" || status=${PIPESTATUS[0]}

# One line for the record: executions, coverage (edges) and features, corpus size.
executions=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' || echo "?")
last=$(grep -E '^#[0-9]+' "$log" | tail -1)
coverage=$(grep -o 'cov: [0-9]*' <<<"$last" | grep -o '[0-9]*' || echo "?")
features=$(grep -o 'ft: [0-9]*' <<<"$last" | grep -o '[0-9]*' || echo "?")
echo "$target: $seconds s, $executions executions, coverage $coverage edges, $features features," \
  "corpus $(ls "$corpus" | wc -l) files, findings $(ls "$findings" | wc -l), exit status $status"
exit "$status"
