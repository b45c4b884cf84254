#!/usr/bin/env bash
# Runs every fuzz program of a QLO_FUZZ build for a bounded time, several at
# once, seeded from fuzz/corpus/<target>/ (read only: new inputs and findings
# go to a temporary folder). Prints one line per target and fails when any
# target found a crash, a leak, a hang or a memory blow-up.
#   fuzz/run.sh BUILD_DIR [SECONDS_PER_TARGET]
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:?usage: fuzz/run.sh BUILD_DIR [SECONDS]}" && pwd)
seconds=${2:-${QLO_FUZZ_SECONDS:-10}}
jobs=$(nproc)
work=$(mktemp -d "${TMPDIR:-/tmp}/quillo-fuzz.XXXXXX")

export ASAN_OPTIONS="detect_leaks=1:allocator_may_return_null=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export LSAN_OPTIONS="suppressions=$here/../tests/lsan.supp"

# run_one PROGRAM: fuzzes one target; its report goes to $work/<name>/out.
run_one() {
  local program=$1 name
  name=$(basename "$program")
  name=${name#fuzz_}
  local dir="$work/$name"
  mkdir -p "$dir/corpus" "$dir/findings"
  local args=(-max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 -max_len=8192
              -artifact_prefix="$dir/findings/" -print_final_stats=1)
  [ -f "$here/dict/$name.dict" ] && args+=(-dict="$here/dict/$name.dict")
  local seeds=()
  [ -d "$here/corpus/$name" ] && seeds=("$here/corpus/$name")
  # The first folder takes the new inputs; the seeds are only read.
  (cd "$dir" && "$program" "${args[@]}" "$dir/corpus" "${seeds[@]}") >"$dir/log" 2>&1
  local rc=$? runs
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$dir/log" | tail -1)
  if [ $rc -eq 0 ]; then
    printf 'fuzz %-16s ok     %10s runs\n' "$name" "${runs:-?}" >"$dir/out"
  else
    local what finding
    what=$(grep -m1 -oE 'ERROR: (libFuzzer: [a-z-]+( [a-z-]+)?|[A-Za-z]+Sanitizer: [A-Za-z-]+( [a-z]+)*)|fuzz check failed: .*|runtime error: .*' "$dir/log")
    finding=$(ls "$dir/findings" 2>/dev/null | head -1)
    {
      printf 'fuzz %-16s FAILED %10s runs: %s\n' "$name" "${runs:-?}" "${what:-exit $rc}"
      if [ -n "$finding" ]; then
        echo "  input: $dir/findings/$finding"
        # The temporary folder is gone after CI; a small input is kept in the log.
        [ "$(stat -c %s "$dir/findings/$finding")" -le 4096 ] &&
          echo "  base64: $(base64 -w0 "$dir/findings/$finding")"
      fi
      echo "  log:   $dir/log"
      grep -E '^(    #[0-9]+ .* in |SUMMARY|.*runtime error)' "$dir/log" |
        grep -vE 'fuzzer::|__sanitizer|nptl/|signal/|stdlib/|libstdc\+\+|QloFuzzFail' | head -8 | sed 's/^/  /'
    } >"$dir/out"
  fi
}
export -f run_one
export work here seconds

shopt -s nullglob
programs=("$build"/bin/fuzz_*)
if [ ${#programs[@]} -eq 0 ]; then
  echo "fuzz: no fuzz programs in $build/bin" >&2
  exit 1
fi
printf '%s\n' "${programs[@]}" | xargs -P "$jobs" -I{} bash -c 'run_one "$@"' _ {}

failed=0
for program in "${programs[@]}"; do
  name=$(basename "$program"); name=${name#fuzz_}
  cat "$work/$name/out"
  grep -q FAILED "$work/$name/out" && failed=$((failed + 1))
done
if [ $failed -eq 0 ]; then
  rm -rf "$work"
else
  echo "fuzz: findings kept in $work"
fi
echo "fuzz: $((${#programs[@]} - failed)) passed, $failed failed"
[ $failed -eq 0 ]
