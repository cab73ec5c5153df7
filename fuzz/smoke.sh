#!/usr/bin/env bash
# Runs every fuzz target of a `fuzz` build for a few seconds, all at once,
# from its seed corpus in fuzz/corpus/TARGET; fails when one of them finds a
# crash, a leak, a timeout or a broken invariant, naming the input it saved.
#
#   fuzz/smoke.sh BUILD_DIR [SECONDS]     (default 5 seconds per target)
#
# New inputs go to a scratch directory, never into the committed corpus.
# fuzz/long.sh makes the long runs, with their coverage.
set -euo pipefail
build=${1:?usage: fuzz/smoke.sh BUILD_DIR [SECONDS]}
seconds=${2:-5}
here=$(cd "$(dirname "$0")" && pwd)
targets=(lexer main test capability_trait)

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
artifacts="$build/fuzz-artifacts"
mkdir -p "$artifacts"

for target in "${targets[@]}"; do
  mkdir -p "$scratch/$target"
  "$build/${target}_fuzzer" -max_total_time="$seconds" -max_len=4096 -timeout=10 \
    -rss_limit_mb=2048 -dict="$here/rust.dict" -artifact_prefix="$artifacts/$target-" \
    -print_final_stats=1 "$scratch/$target" "$here/corpus/$target" \
    >"$scratch/$target.log" 2>&1 &
done

wait
failed=0
for target in "${targets[@]}"; do
  log="$scratch/$target.log"
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
  coverage=$(grep -o 'cov: [0-9]*' "$log" | tail -1 || true)
  if grep -q '^Done [0-9]* runs' "$log"; then
    printf '%-18s ok   %8s runs, %s\n' "$target" "${runs:-?}" "${coverage:-cov: ?}"
  else
    failed=1
    printf '%-18s FAIL\n' "$target"
    grep -E 'ERROR|SUMMARY|Test unit written' "$log" | sed 's/^/    /' || tail -20 "$log"
  fi
done
exit $failed
