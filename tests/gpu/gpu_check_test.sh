#!/usr/bin/env bash
# scripts/gpu-check.sh on simulated machines, with stand-ins for nvidia-smi,
# clinfo, apt-get, apt-cache and sudo first on the PATH and no CUDA toolkit
# anywhere:
#   no GPU (no nvidia-smi, or one that lists none, and clinfo listing only an
#   OpenCL device that is a CPU): exit 3 and one line;
#   a GPU but no toolkit that apt can reach: exit 1 and the reason, nothing
#   installed and nothing built.
# Usage: gpu_check_test.sh PATH/TO/gpu-check.sh
set -u
script=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed_scenarios=""
fail() { # scenario: what went wrong
  echo "FAILED: $*"
  grep -qF "[${1%%:*}]" <<<"$failed_scenarios" || failed_scenarios+="[${1%%:*}]"
}

fakes=$work/bin
mkdir -p "$fakes" "$work/no-toolkit"
cat >"$fakes/apt-get" <<'SCRIPT'
#!/bin/sh
echo "apt-get $*" >>"$FAKE_LOG"
[ "$1" = update ] && echo "Reading package lists... Done"
[ "$1" = update ]
SCRIPT
cat >"$fakes/apt-cache" <<'SCRIPT'
#!/bin/sh
# Every package is known, none can be installed.
printf '%s:\n  Installed: (none)\n  Candidate: (none)\n' "$2"
SCRIPT
# The OpenCL devices of a machine with PoCL and no GPU driver.
cat >"$fakes/clinfo" <<'SCRIPT'
#!/bin/sh
cat <<'LIST'
[POCL/*]    CL_PLATFORM_NAME                                Portable Computing Language
[POCL/0]    CL_DEVICE_NAME                                  pthread-skylake-avx512-AMD EPYC
[POCL/0]    CL_DEVICE_TYPE                                  CL_DEVICE_TYPE_CPU
LIST
SCRIPT
cat >"$fakes/sudo" <<'SCRIPT'
#!/bin/sh
exec "$@"
SCRIPT
chmod +x "$fakes"/*

# Runs the check on a machine whose nvidia-smi is the one in $1 (none when empty).
run_check() { # nvidia-smi-body
  rm -f "$fakes/nvidia-smi"
  if [ -n "$1" ]; then
    printf '#!/bin/sh\n%s\n' "$1" >"$fakes/nvidia-smi"
    chmod +x "$fakes/nvidia-smi"
  fi
  : >"$work/calls.log"
  output=$(env -u CUDACXX PATH="$fakes:/usr/bin:/bin" FAKE_LOG="$work/calls.log" \
    GPU_CHECK_CUDA_DIRS="$work/no-toolkit" ZENTAVO_BUILD_DIR="$work/build" bash "$script" 2>&1)
  status=$?
}

expect() { # description expected-status expected-output-pattern
  [ "$status" -eq "$2" ] || fail "$1: exit $status, not $2"
  grep -qE "$3" <<<"$output" || fail "$1: the output does not say /$3/"
  [ ! -e "$work/build/CMakeCache.txt" ] || fail "$1: the build was configured"
  ! grep -q 'apt-get install' "$work/calls.log" || fail "$1: apt-get install ran"
}

checks=2
# Without an nvidia-smi of the system's on the PATH used here.
if [ ! -e /usr/bin/nvidia-smi ] && [ ! -e /bin/nvidia-smi ]; then
  checks=3
  run_check ""
  expect "no nvidia-smi" 3 '^gpu-check: no GPU here: nvidia-smi is not installed, and clinfo lists no OpenCL GPU; nothing was checked$'
  [ "$(wc -l <<<"$output")" -eq 1 ] || fail "no nvidia-smi: more than one line: $output"
fi

run_check 'echo "No devices were found"; exit 6'
expect "no GPU listed" 3 '^gpu-check: no GPU here: nvidia-smi -L lists none \(No devices were found\), and clinfo lists no OpenCL GPU; nothing was checked$'
[ "$(wc -l <<<"$output")" -eq 1 ] || fail "no GPU listed: more than one line: $output"

run_check 'if [ "${1:-}" = -L ]; then echo "GPU 0: NVIDIA A100-SXM4-40GB (UUID: GPU-5fd4)"; else
  echo "| NVIDIA-SMI 580.65.06   Driver Version: 580.65.06   CUDA Version: 13.0 |"; fi'
expect "a GPU but no toolkit" 1 "^gpu-check: a GPU is here \(GPU 0: NVIDIA A100-SXM4-40GB\) but no CUDA toolkit: .*apt could not install one: it reaches neither NVIDIA's cuda-nvcc-13-0 nor Debian's nvidia-cuda-toolkit"
grep -q 'apt-get update' "$work/calls.log" || fail "a GPU but no toolkit: apt-get update did not run"

echo "$output" | sed 's/^/  last run: /'
failures=$(grep -o '\[' <<<"$failed_scenarios" | wc -l)
echo "$((checks - failures)) passed, $failures failed"
[ "$failures" -eq 0 ]
