# shellcheck shell=bash
# cmake_build WHO SOURCE BUILD_DIR TARGET [CMAKE_ARGS...]
#
# Configures SOURCE into BUILD_DIR with CMAKE_ARGS and builds TARGET (every
# target when TARGET is empty) with one job per core, or with
# CMAKE_BUILD_PARALLEL_LEVEL jobs when that is set. Warnings are errors when
# TALVORO_WARNINGS_AS_ERRORS is ON (scripts/test sets it) and never otherwise,
# whatever an earlier configuration of BUILD_DIR said. Quiet on success; on
# failure shows the whole log and exits 1 with "WHO: build failed".
cmake_build() {
  local who=$1 source=$2 dir=$3 target=$4
  shift 4
  local target_args=()
  [[ -n $target ]] && target_args=(--target "$target")
  local log
  log=$(mktemp)
  if ! { cmake -S "$source" -B "$dir" \
           -DCMAKE_COMPILE_WARNING_AS_ERROR="${TALVORO_WARNINGS_AS_ERRORS:-OFF}" "$@" &&
         cmake --build "$dir" -j"${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}" "${target_args[@]}"; } >"$log" 2>&1; then
    cat "$log" >&2
    rm -f "$log"
    echo "$who: build failed" >&2
    exit 1
  fi
  rm -f "$log"
}
