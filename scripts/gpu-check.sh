#!/usr/bin/env bash
# Proves the GPU path on a machine with an NVIDIA GPU, in one step of a few minutes:
#   1. zentavo-cli --processor gpu on the sample photo against the CPU's result,
#   2. every GpuDevice.* test,
#   3. the GPU and CPU pass benchmarks at 1024 x 1024 and 2048 x 2048, zoom 2 and 4
#      (and the pass without its deconvolution, the floor under the GPU's time),
# then prints one summary table with a verdict per target. Builds first if needed
# (into build/, or $ZENTAVO_BUILD_DIR); logs go to <build>/gpu-check/.
#
# Exit status: 0 every target met, 1 a target missed or a step failed,
# 3 no usable GPU here (said in one line, after building).
set -uo pipefail
cd "$(dirname "$0")/.." || exit 1

readonly budget_s=${GPU_CHECK_BUDGET_S:-450} # everything, the build included
build_dir=${ZENTAVO_BUILD_DIR:-build}
bin=$build_dir/bin
logs=$build_dir/gpu-check
sample=samples/astronaut.jpg

remaining() { echo $((budget_s - SECONDS)); }
# Seconds a step may take: at most `cap`, and what is left of the budget, but
# never less than 30, so that a slow build does not starve the checks.
allowance() { # cap
  local left
  left=$(remaining)
  ((left > $1)) && left=$1
  ((left < 30)) && left=30
  echo "$left"
}
say() { echo "gpu-check: $*"; }

mkdir -p "$logs"
rm -f "$logs"/*.csv "$logs"/*.png

# --- build -------------------------------------------------------------------
if ! { ./scripts/install-deps.sh && ZENTAVO_BUILD_DIR=$build_dir ./scripts/build.sh; } >"$logs/build.log" 2>&1; then
  say "the build failed; the end of $logs/build.log:"
  tail -n 20 "$logs/build.log"
  exit 1
fi

# --- 1. the CLI on the GPU (which also says whether there is one) and on the CPU --
run_cli() { # processor output-file log-file
  timeout "$(allowance 120)" "$bin/zentavo-cli" --processor "$1" "$sample" "$2" >"$3" 2>&1
}
run_cli gpu "$logs/gpu.png" "$logs/cli-gpu.log"
cli_gpu_status=$?
if [ $cli_gpu_status -ne 0 ] && grep -q 'no usable GPU' "$logs/cli-gpu.log"; then
  echo "gpu-check: no usable GPU here, nothing was checked: $(sed -n 's/^zentavo-cli: no usable GPU: //p' "$logs/cli-gpu.log" | head -n 1)"
  exit 3
fi
say "GPU found; comparing the CLI's GPU result with the CPU's"
run_cli cpu "$logs/cpu.png" "$logs/cli-cpu.log"
cli_cpu_status=$?
cli_seconds() { sed -n 's/^Running time \([0-9.]*\)s$/\1/p' "$1"; }

cli_verdict=FAIL
if [ $cli_gpu_status -ne 0 ] || [ $cli_cpu_status -ne 0 ]; then
  cli_measured="run failed (gpu exit $cli_gpu_status, cpu exit $cli_cpu_status; see $logs/cli-*.log)"
else
  diff_line=$("$bin/zentavo-image-diff" "$logs/gpu.png" "$logs/cpu.png" 2>&1)
  within=$(sed -n 's/.*within_one_percent=\([0-9.]*\).*/\1/p' <<<"$diff_line")
  largest=$(sed -n 's/.*max_difference=\([0-9]*\).*/\1/p' <<<"$diff_line")
  if [ -z "$within" ]; then
    cli_measured="comparison failed: $diff_line"
  else
    cli_measured="$within % within 1, largest difference $largest"
    awk -v w="$within" 'BEGIN { exit !(w >= 99.9) }' && cli_verdict=PASS
  fi
fi

# --- 2. device tests ------------------------------------------------------------
say "running the GpuDevice tests"
timeout "$(allowance 180)" "$bin/gpu_tests" --gtest_filter='GpuDevice.*' >"$logs/device-tests.log" 2>&1
tests_status=$?
count_lines() { grep -cE "$1" "$logs/device-tests.log"; }
passed=$(count_lines '^\[       OK \] ')
failed=$(count_lines '^\[  FAILED  \] .*\([0-9]+ ms\)$')
skipped=$(count_lines '^\[  SKIPPED \] .*\([0-9]+ ms\)$')
tests_measured="$passed passed, $failed failed, $skipped skipped"
[ $tests_status -ne 0 ] && [ "$failed" -eq 0 ] && tests_measured+=" (exit $tests_status)"
tests_verdict=FAIL
[ $tests_status -eq 0 ] && [ "$passed" -gt 0 ] && [ "$failed" -eq 0 ] && [ "$skipped" -eq 0 ] && tests_verdict=PASS

# --- 3. benchmarks ----------------------------------------------------------------
# Each runs alone under what is left of the budget, the longest last, so that a
# slow machine loses the 2048 x 2048 zoom 4 CPU figure before anything else.
bench() { # name regex
  local left=$(($(remaining) - 5))
  if [ $left -lt 10 ]; then
    echo "skipped: time budget spent" >"$logs/bench-$1.log"
    return
  fi
  timeout "$left" "$bin/zentavo-bench" --benchmark_filter="$2" \
    --benchmark_out="$logs/bench-$1.csv" --benchmark_out_format=csv >"$logs/bench-$1.log" 2>&1 ||
    echo "stopped: exit $? (124: out of time)" >>"$logs/bench-$1.log"
}
say "benchmarking the GPU pass"
bench gpu '^BM_GpuPass(Deconvolutions)?/'
bench host '^BM_PassWithoutDeconvolution/'
say "benchmarking the CPU pass (about a minute on 16 cores, more on fewer)"
bench cpu-2048-2 '^BM_CpuPass/2048/2/'
bench cpu-1024-2 '^BM_CpuPass/1024/2/'
bench cpu-1024-4 '^BM_CpuPass/1024/4/'
bench cpu-2048-4 '^BM_CpuPass/2048/4/'

ms() { # benchmark-name-prefix: its real time in ms from any CSV, or nothing
  cat "$logs"/bench-*.csv 2>/dev/null | awk -F, -v p="\"$1/" 'index($0, p) == 1 && $3 != "" { printf "%.0f", $3; exit }'
}
ratio() { awk -v c="$1" -v g="$2" 'BEGIN { if (c != "" && g != "" && g > 0) printf "%.1f", c / g }'; }

cpu_2048_2=$(ms BM_CpuPass/2048/2)
gpu_2048_2=$(ms BM_GpuPass/2048/2)
speedup=$(ratio "$cpu_2048_2" "$gpu_2048_2")
speed_verdict=FAIL
if [ -n "$speedup" ]; then
  speed_measured="CPU $cpu_2048_2 ms / GPU $gpu_2048_2 ms = ${speedup}x"
  awk -v s="$speedup" 'BEGIN { exit !(s >= 10) }' && speed_verdict=PASS
else
  speed_measured="not measured (CPU '${cpu_2048_2:-none}', GPU '${gpu_2048_2:-none}'; see $logs/bench-*.log)"
fi

# --- summary -------------------------------------------------------------------
gpu_name="unknown GPU"
command -v nvidia-smi >/dev/null &&
  gpu_name=$(nvidia-smi --query-gpu=name,driver_version --format=csv,noheader 2>/dev/null | head -n 1 | sed 's/, / (driver /; s/$/)/')
overall=PASS
for verdict in "$tests_verdict" "$cli_verdict" "$speed_verdict"; do
  [ "$verdict" = PASS ] || overall=FAIL
done

row() { printf '%-50s %-52s %s\n' "$@"; }
echo
echo "Zentavo GPU check: $gpu_name, $(nproc) cores, commit $(git rev-parse --short HEAD 2>/dev/null || echo unknown)"
row "TARGET" "MEASURED" "VERDICT"
row "Every GpuDevice.* test passes" "$tests_measured" "$tests_verdict"
row "CLI on the sample, zoom 2, GPU vs CPU result:" "$cli_measured" "$cli_verdict"
row "  >= 99.9 % of pixels within 1 grey level" "" ""
row "GPU pass >= 10x faster, 2048 x 2048 zoom 2" "$speed_measured" "$speed_verdict"
echo
echo "Pass times in ms, 10 iterations, sigma 1.3, weight 0.02 (GPU: mean of 3 runs, CPU and HOST: of 1 or 2;"
echo "HOST is the same pass with the deconvolution left out, the floor under the GPU pass):"
printf '  %-12s %-6s %10s %10s %9s %10s\n' IMAGE ZOOM CPU GPU SPEED-UP HOST
for size in 1024 2048; do
  for zoom in 2 4; do
    c=$(ms "BM_CpuPass/$size/$zoom")
    g=$(ms "BM_GpuPass/$size/$zoom")
    h=$(ms "BM_PassWithoutDeconvolution/$size/$zoom")
    r=$(ratio "$c" "$g")
    printf '  %-12s %-6s %10s %10s %9s %10s\n' "${size}x$size" "$zoom" "${c:--}" "${g:--}" "${r:+${r}x}" "${h:--}"
  done
done
per_pass=$(ms BM_GpuPassDeconvolutions/1024/1)
per_call=$(ms BM_GpuPassDeconvolutions/1024/0)
echo "GPU deconvolutions of one 1024 x 1024 zoom 2 pass: ${per_pass:--} ms with one solver per pass," \
  "${per_call:--} ms with one per call"
echo "CLI running time on the sample: GPU $(cli_seconds "$logs/cli-gpu.log") s, CPU $(cli_seconds "$logs/cli-cpu.log") s"
echo "Overall: $overall in ${SECONDS} s (logs in $logs)"
[ "$overall" = PASS ]
