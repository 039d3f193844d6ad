#!/usr/bin/env bash
# Proves or disproves the GPU path in one command on a machine with a GPU: an NVIDIA GPU (CUDA) or any
# GPU with an OpenCL driver (Intel, AMD, NVIDIA):
#   0. is a GPU here (nvidia-smi -L lists one, or clinfo an OpenCL device of type GPU)? If not, says so
#      in one line and ends (exit 3);
#   1. for an NVIDIA GPU, finds the CUDA toolkit's nvcc, or installs the toolkit with apt: NVIDIA's
#      packages for the CUDA version the driver supports, else Debian's nvidia-cuda-toolkit, whichever
#      apt reaches;
#   2. configures the build (with that nvcc given explicitly, so a cached "not found" cannot stick) and
#      builds only zentavo-cli, gpu_tests, zentavo-bench and zentavo-image-diff, showing progress;
#   then for each GPU device the built zentavo-cli lists (the CUDA device, each OpenCL GPU):
#   3. asks the built zentavo-cli whether it can use the GPU (if not: exit 1 with its reason);
#   4. runs every GpuDevice.* test of that kind, on that device;
#   5. compares zentavo-cli on the GPU with its CPU result on the sample photo;
#   6. benchmarks the GPU and CPU passes at 1024 x 1024 and 2048 x 2048, zoom 2 and 4 (and the pass
#      without its deconvolution, the floor under the GPU's time);
# then prints one table per device with a verdict per target. Logs go to <build>/gpu-check/.
#
# Exit status: 0 every target met; 1 a GPU is here but the toolkit, this build or cuFFT cannot use
# it (the reason is said), or a target was missed; 3 no GPU here.
# Environment: ZENTAVO_BUILD_DIR (default build); GPU_CHECK_BUDGET_S, seconds for steps 3 to 6 on
# each device (default 450; the build does not count); CUDACXX, an nvcc to use; GPU_CHECK_CUDA_DIRS,
# the toolkit folders searched for bin/nvcc when neither CUDACXX nor the PATH has one.
set -uo pipefail
cd "$(dirname "$0")/.." || exit 1

readonly budget_s=${GPU_CHECK_BUDGET_S:-450}
build_dir=${ZENTAVO_BUILD_DIR:-build}
bin=$build_dir/bin
logs=$build_dir/gpu-check
sample=samples/astronaut.jpg

say() { echo "gpu-check: $*"; }
# A GPU is here but cannot be used: the one reason, then exit 1.
unusable() {
  say "a GPU is here ($gpu_name) but $*"
  exit 1
}

# --- 0. a GPU? ---------------------------------------------------------------------
# The OpenCL devices of type GPU, from clinfo's raw listing: "NAME" lines.
opencl_gpu_names() {
  clinfo --raw 2>/dev/null | awk '
    /CL_DEVICE_NAME/ { name = $0; sub(/^.*CL_DEVICE_NAME[ \t]+/, "", name) }
    /CL_DEVICE_TYPE[ \t]/ && /GPU/ { print name }'
}
nvidia_reason=""
gpu_name=""
if ! command -v nvidia-smi >/dev/null 2>&1; then
  nvidia_reason="nvidia-smi is not installed"
else
  smi_list=$(nvidia-smi -L 2>&1)
  gpu_name=$(grep -m 1 '^GPU [0-9]' <<<"$smi_list" | sed 's/ (UUID.*//')
  [ -n "$gpu_name" ] || nvidia_reason="nvidia-smi -L lists none ($(head -n 1 <<<"$smi_list"))"
fi
if command -v clinfo >/dev/null 2>&1; then
  opencl_seen=$(opencl_gpu_names)
  opencl_reason="clinfo lists no OpenCL GPU"
else
  opencl_seen=""
  opencl_reason="clinfo is not installed"
fi
if [ -z "$gpu_name" ] && [ -z "$opencl_seen" ]; then
  say "no GPU here: $nvidia_reason, and $opencl_reason; nothing was checked"
  exit 3
fi
while IFS= read -r name; do
  [ -n "$name" ] && say "found the OpenCL GPU $name"
done <<<"$opencl_seen"
if [ -n "$gpu_name" ]; then
  # "13.0" from the header of nvidia-smi: the newest CUDA the driver supports.
  driver_cuda=$(nvidia-smi 2>/dev/null | sed -n 's/.*CUDA Version: *\([0-9][0-9]*\.[0-9][0-9]*\).*/\1/p' | head -n 1)
  say "found $gpu_name, driver for CUDA ${driver_cuda:-unknown}"
fi

mkdir -p "$logs"
rm -f "$logs"/*.csv "$logs"/*.png

# --- 1. the toolkit ------------------------------------------------------------------
find_nvcc() {
  local candidate dir
  for candidate in "${CUDACXX:-}" "$(command -v nvcc 2>/dev/null)"; do
    [ -n "$candidate" ] && [ -x "$candidate" ] && { echo "$candidate"; return 0; }
  done
  local dirs=${GPU_CHECK_CUDA_DIRS:-"/usr/local/cuda $(ls -d /usr/local/cuda-* 2>/dev/null | sort -rV | tr '\n' ' ') /usr/lib/nvidia-cuda-toolkit"}
  for dir in $dirs; do
    [ -x "$dir/bin/nvcc" ] && { echo "$dir/bin/nvcc"; return 0; }
  done
  return 1
}
as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; elif command -v sudo >/dev/null 2>&1; then sudo "$@"; else return 1; fi
}
apt_has() { apt-cache policy "$1" 2>/dev/null | grep -q 'Candidate: [^(]'; }
# NVIDIA's compiler, runtime and cuFFT for the newest CUDA the driver supports (down to its .0),
# else Debian's whole toolkit. Says what it tried when apt reaches neither.
install_toolkit() {
  tried=""
  if ! command -v apt-get >/dev/null 2>&1; then
    tried="apt-get is not here"
    return 1
  fi
  as_root env DEBIAN_FRONTEND=noninteractive apt-get update -q >"$logs/apt.log" 2>&1
  if [ -n "$driver_cuda" ]; then
    local major=${driver_cuda%.*} minor=${driver_cuda#*.} m version
    for ((m = minor; m >= 0; m--)); do
      version=$major-$m
      if apt_has "cuda-nvcc-$version" && apt_has "cuda-cudart-dev-$version" && apt_has "libcufft-dev-$version"; then
        say "installing NVIDIA's CUDA $major.$m compiler, runtime and cuFFT with apt"
        as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends \
          "cuda-nvcc-$version" "cuda-cudart-dev-$version" "libcufft-dev-$version" >>"$logs/apt.log" 2>&1 && return 0
      fi
    done
    tried="NVIDIA's cuda-nvcc-$major-$minor"
  fi
  if apt_has nvidia-cuda-toolkit; then
    say "installing Debian's nvidia-cuda-toolkit with apt"
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q nvidia-cuda-toolkit >>"$logs/apt.log" 2>&1 &&
      return 0
  fi
  tried="it reaches neither ${tried:+$tried nor }Debian's nvidia-cuda-toolkit"
  [ -s "$logs/apt.log" ] || tried="it could not run as root"
  return 1
}

# --- 2. configure and build -------------------------------------------------------------
build_options=()
if [ -n "$gpu_name" ]; then
  if ! nvcc=$(find_nvcc); then
    say "no CUDA toolkit found; installing one"
    install_toolkit ||
      unusable "no CUDA toolkit: nvcc is neither on the PATH nor in ${GPU_CHECK_CUDA_DIRS:-the usual folders}, and" \
        "apt could not install one: $tried (see $logs/apt.log). Add NVIDIA's CUDA repository or Debian's" \
        "contrib and non-free components, or set CUDACXX to an nvcc."
    nvcc=$(find_nvcc) || unusable "the CUDA toolkit was installed, but its nvcc is nowhere to be found"
  fi
  # The loader looks for cuFFT under $CUDA_HOME/lib64 when it is not on its path.
  CUDA_HOME=$(dirname "$(dirname "$(readlink -f "$nvcc")")")
  export CUDA_HOME
  say "using $nvcc ($("$nvcc" --version | sed -n 's/.*release \([0-9.]*\).*/CUDA \1/p'))"
  build_options=(-DZENTAVO_WITH_CUDA=ON -DCMAKE_CUDA_COMPILER="$nvcc")
  # Debian's toolkit names a host compiler its nvcc accepts.
  command -v cuda-g++ >/dev/null 2>&1 && build_options+=(-DCMAKE_CUDA_HOST_COMPILER="$(command -v cuda-g++)")
else
  gpu_name=$(head -n 1 <<<"$opencl_seen")
fi
say "installing the build's packages (log: $logs/build.log)"
./scripts/install-deps.sh >"$logs/build.log" 2>&1 || unusable "the build's packages did not install; see $logs/build.log"
if ! cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=Release "${build_options[@]}" >>"$logs/build.log" 2>&1; then
  tail -n 20 "$logs/build.log"
  unusable "configuring the build failed; the end of $logs/build.log is above"
fi
if [ -n "${nvcc:-}" ]; then
  grep -q 'GPU deconvolution: ON' "$logs/build.log" ||
    unusable "CMake did not enable CUDA with $nvcc; see $logs/build.log"
fi
targets=(zentavo-cli gpu_tests zentavo-bench zentavo-image-diff)
say "building ${targets[*]}"
# Progress in steps of 10 %, from the build tool's own percentages.
cmake --build "$build_dir" -j"$(nproc)" --target "${targets[@]}" 2>&1 | tee -a "$logs/build.log" |
  awk '/^\[ *[0-9]+%\]/ { p = substr($0, 2) + 0; if (p >= next_step) { printf "gpu-check: built %d %%\n", p; fflush(); next_step = p - p % 10 + 10 } }'
if [ "${PIPESTATUS[0]}" -ne 0 ]; then
  tail -n 20 "$logs/build.log"
  unusable "the build failed; the end of $logs/build.log is above"
fi

# The kernels OpenCL drivers compile are kept with the build.
export POCL_CACHE_DIR=$build_dir/pocl-cache

# --- 3. can this build use the GPUs? The CLI lists its devices, and says why not --------
# The budget covers each device's checks alone.
remaining() { echo $((budget_s - SECONDS)); }
# Seconds a step may take: at most `cap`, and what is left of the budget, but
# never less than 30.
allowance() { # cap
  local left
  left=$(remaining)
  ((left > $1)) && left=$1
  ((left < 30)) && left=30
  echo "$left"
}
run_cli() { # cli-options output-file log-file
  timeout "$(allowance 120)" "$bin/zentavo-cli" $1 "$sample" "$2" >"$3" 2>&1
}
"$bin/zentavo-cli" --list-devices >"$logs/devices.log" 2>&1
devices=()
if [ -n "${nvcc:-}" ]; then
  cuda_id=$(awk '$1 ~ /^cuda:/ { print $1; exit }' "$logs/devices.log")
  if [ -z "$cuda_id" ]; then
    SECONDS=0
    run_cli "--processor gpu" "$logs/gpu.png" "$logs/cli-gpu.log"
    unusable "this build cannot use it: $(sed -n 's/^zentavo-cli: no usable GPU: //p' "$logs/cli-gpu.log" | head -n 1)"
  fi
  devices+=("$cuda_id")
fi
while read -r id; do
  devices+=("$id")
done < <(awk '$1 ~ /^opencl:/ && $2 == "GPU" { print $1 }' "$logs/devices.log")
[ ${#devices[@]} -gt 0 ] ||
  unusable "this build lists no GPU it can use (an OpenCL GPU must speak OpenCL 1.2 and compile kernels):" \
    "$(tr '\n' ';' <"$logs/devices.log")"

cli_seconds() { sed -n 's/^Running time \([0-9.]*\)s$/\1/p' "$1"; }
ms() { # benchmark-name-prefix: its real time in ms from any CSV, or nothing
  cat "$logs"/bench-*.csv 2>/dev/null | awk -F, -v p="\"$1/" 'index($0, p) == 1 && $3 != "" { printf "%.0f", $3; exit }'
}
ratio() { awk -v c="$1" -v g="$2" 'BEGIN { if (c != "" && g != "" && g > 0) printf "%.1f", c / g }'; }
row() { printf '%-50s %-52s %s\n' "$@"; }
# Each runs alone under what is left of the budget, the longest last, so that a
# slow machine loses the 2048 x 2048 zoom 4 CPU figure before anything else.
bench() { # name regex [environment...]
  local name=$1 regex=$2 left=$(($(remaining) - 5))
  shift 2
  if [ $left -lt 10 ]; then
    echo "skipped: time budget spent" >"$logs/bench-$name.log"
    return
  fi
  env "$@" timeout "$left" "$bin/zentavo-bench" --benchmark_filter="$regex" \
    --benchmark_out="$logs/bench-$name.csv" --benchmark_out_format=csv >"$logs/bench-$name.log" 2>&1 ||
    echo "stopped: exit $? (124: out of time)" >>"$logs/bench-$name.log"
}

overall=PASS
run_cli "--processor cpu" "$logs/cpu.png" "$logs/cli-cpu.log"
cli_cpu_status=$?
for id in "${devices[@]}"; do
  SECONDS=0
  device_name=$(awk -v id="$id" '$1 == id { $1 = ""; $2 = ""; $3 = ""; $4 = ""; sub(/^ +/, ""); print }' "$logs/devices.log")
  kind=${id%%:*}
  tag=${id//:/-}
  say "checking $id ($device_name)"

  # --- 5. the CLI's GPU result against the CPU's -------------------------------------
  say "comparing the CLI's result on $id with the CPU's"
  run_cli "--device $id" "$logs/gpu-$tag.png" "$logs/cli-gpu-$tag.log"
  cli_gpu_status=$?
  cli_verdict=FAIL
  if [ $cli_gpu_status -ne 0 ] || [ $cli_cpu_status -ne 0 ]; then
    cli_measured="run failed (gpu exit $cli_gpu_status, cpu exit $cli_cpu_status; see $logs/cli-*.log)"
  else
    diff_line=$("$bin/zentavo-image-diff" "$logs/gpu-$tag.png" "$logs/cpu.png" 2>&1)
    within=$(sed -n 's/.*within_one_percent=\([0-9.]*\).*/\1/p' <<<"$diff_line")
    largest=$(sed -n 's/.*max_difference=\([0-9]*\).*/\1/p' <<<"$diff_line")
    if [ -z "$within" ]; then
      cli_measured="comparison failed: $diff_line"
    else
      cli_measured="$within % within 1, largest difference $largest"
      awk -v w="$within" 'BEGIN { exit !(w >= 99.9) }' && cli_verdict=PASS
    fi
  fi

  # --- 4. device tests ------------------------------------------------------------
  say "running the GpuDevice tests on $id"
  tests_log=$logs/device-tests-$tag.log
  ZENTAVO_TEST_OPENCL_DEVICE=$id timeout "$(allowance 180)" "$bin/gpu_tests" --gtest_filter="GpuDevice.*/$kind" \
    >"$tests_log" 2>&1
  tests_status=$?
  count_lines() { grep -cE "$1" "$tests_log"; }
  passed=$(count_lines '^\[       OK \] ')
  failed=$(count_lines '^\[  FAILED  \] .*\([0-9]+ ms\)$')
  skipped=$(count_lines '^\[  SKIPPED \] .*\([0-9]+ ms\)$')
  tests_measured="$passed passed, $failed failed, $skipped skipped"
  [ $tests_status -ne 0 ] && [ "$failed" -eq 0 ] && tests_measured+=" (exit $tests_status)"
  tests_verdict=FAIL
  [ $tests_status -eq 0 ] && [ "$passed" -gt 0 ] && [ "$failed" -eq 0 ] && [ "$skipped" -eq 0 ] && tests_verdict=PASS

  # --- 6. benchmarks ----------------------------------------------------------------
  say "benchmarking the GPU pass on $id"
  rm -f "$logs"/bench-gpu.csv
  bench gpu '^BM_GpuPass(Deconvolutions)?/' ZENTAVO_BENCH_DEVICE="$id"
  if [ ! -e "$logs/bench-cpu-2048-4.csv" ]; then # once, for every device
    bench host '^BM_PassWithoutDeconvolution/'
    say "benchmarking the CPU pass (about a minute on 16 cores, more on fewer)"
    bench cpu-2048-2 '^BM_CpuPass/2048/2/'
    bench cpu-1024-2 '^BM_CpuPass/1024/2/'
    bench cpu-1024-4 '^BM_CpuPass/1024/4/'
    bench cpu-2048-4 '^BM_CpuPass/2048/4/'
  fi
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

  # --- summary of the device ------------------------------------------------------
  for verdict in "$tests_verdict" "$cli_verdict" "$speed_verdict"; do
    [ "$verdict" = PASS ] || overall=FAIL
  done
  echo
  echo "Zentavo GPU check: $id, $device_name, $(nproc) cores, commit $(git rev-parse --short HEAD 2>/dev/null || echo unknown)"
  row "TARGET" "MEASURED" "VERDICT"
  row "Every GpuDevice.*/$kind test passes" "$tests_measured" "$tests_verdict"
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
  echo "CLI running time on the sample: GPU $(cli_seconds "$logs/cli-gpu-$tag.log") s," \
    "CPU $(cli_seconds "$logs/cli-cpu.log") s"
  echo "The checks of $id took ${SECONDS} s after the build (logs in $logs)"
done
echo
echo "Overall: $overall"
[ "$overall" = PASS ]
