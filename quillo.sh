#!/usr/bin/env bash
# Sets up, builds and runs Quillo on Debian 12.
#   ./quillo.sh run    install what is missing, build, start Quillo
#   ./quillo.sh test   install what is missing, build, run every test: the plain
#                      build, then ThreadSanitizer, then Address+UB Sanitizer,
#                      then each fuzz target for a bounded time (clang, libFuzzer;
#                      QLO_FUZZ_SECONDS per target, 20 by default)
# Both are idempotent: packages are installed only when missing, builds are
# incremental.
set -euo pipefail
cd "$(dirname "$0")"

PACKAGES=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev libexpat1-dev zlib1g-dev libssl-dev libcurl4-openssl-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  clang-14 libclang-rt-14-dev
  qt6-svg-dev qt6-webengine-dev xvfb xauth
)

install_missing() {
  local missing=()
  for p in "${PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  local sudo=()
  [ "$(id -u)" -ne 0 ] && sudo=(sudo)
  "${sudo[@]}" apt-get update -qq
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# build DIR [cmake options...]
build() {
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
  cmake --build "$dir" -j "$(nproc)"
}

run_tests() {
  local dir=$1; shift
  echo "== Tests in $dir"
  env "$@" ctest --test-dir "$dir" --output-on-failure -j "$(nproc)" --timeout 300
}

case "${1:-}" in
  run)
    install_missing
    build build
    exec build/bin/quillo "${@:2}"
    ;;
  test)
    install_missing
    build build
    run_tests build
    build build-tsan -DQLO_SANITIZE=thread -DQLO_BUILD_BENCH=OFF -DQLO_BUILD_APP=OFF -DQLO_BUILD_UI=ON -DQLO_BUILD_WEB_TESTS=OFF
    run_tests build-tsan TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1"
    build build-asan "-DQLO_SANITIZE=address;undefined" -DQLO_BUILD_BENCH=OFF -DQLO_BUILD_APP=OFF -DQLO_BUILD_WEB_TESTS=OFF
    run_tests build-asan ASAN_OPTIONS="detect_leaks=1:strict_string_checks=1" \
      UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
      LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp"
    build build-fuzz -DQLO_FUZZ=ON -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14
    echo "== Fuzzing in build-fuzz"
    fuzz/run.sh build-fuzz "${QLO_FUZZ_SECONDS:-20}"
    ;;
  *)
    echo "usage: $0 run | test" >&2
    exit 2
    ;;
esac
