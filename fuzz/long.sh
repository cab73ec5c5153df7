#!/usr/bin/env bash
# A long run of every fuzz target, then the coverage that each one's corpus
# reaches, as clang's source-based coverage measures it: of the macros
# (library/macros/) for the macro targets, of the lexer (library/lexer/) for
# the lexer's.
#
#   fuzz/long.sh [RUNS [JOBS]]     (default 10000000 executions a target, 4 jobs)
#
# It builds the presets `fuzz` (ASan, UBSan) and `fuzz-coverage`, then runs
# the targets one after the other, each with JOBS processes of libFuzzer's
# fork mode, for RUNS executions, from the seed corpus into a new corpus in
# build/fuzz-long/corpus/TARGET (the committed corpus is never written). A
# crash, leak, timeout or broken invariant is saved as
# build/fuzz-long/TARGET-crash-... (or -leak-, -timeout-, -oom-), and the
# run goes on. Last, it replays each corpus on the coverage build and prints
# a table: each target's executions, libFuzzer's cov: and ft:, its faults
# (crashes, timeouts, out-of-memory), and llvm-cov's line, branch and region
# coverage of the files that it enters; then the three macro targets' merged
# coverage of library/macros/. Each file's figures are in
# build/fuzz-long/TARGET.coverage.txt and macros.coverage.txt. Exits with 1 when a target found a fault. Needs the
# LLVM tools of the clang that builds (Debian: llvm-14).
set -euo pipefail
runs=${1:-10000000}
jobs=${2:-4}
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
out="$root/build/fuzz-long"
targets=(lexer main test capability_trait)
for tool in llvm-cov-14 llvm-profdata-14; do
  command -v $tool >/dev/null || { echo "fuzz/long.sh needs $tool (Debian: llvm-14)" >&2; exit 2; }
done

cd "$root"
for preset in fuzz fuzz-coverage; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
done
rm -rf "$out"
mkdir -p "$out"

# The source tree whose coverage a target is measured on.
measured() { if [ "$1" = lexer ]; then echo "$root/library/lexer"; else echo "$root/library/macros"; fi; }

for target in "${targets[@]}"; do
  mkdir -p "$out/corpus/$target"
  echo "fuzzing $target: $runs executions, $jobs jobs"
  "build/fuzz/${target}_fuzzer" -fork="$jobs" -ignore_crashes=1 -runs="$runs" -max_len=4096 \
    -timeout=10 -rss_limit_mb=2048 -dict="$here/rust.dict" -artifact_prefix="$out/$target-" \
    "$out/corpus/$target" "$here/corpus/$target" >"$out/$target.log" 2>&1 || true
done

profiles=()
objects=()
for target in "${targets[@]}"; do
  binary="build/fuzz-coverage/${target}_fuzzer"
  LLVM_PROFILE_FILE="$out/$target.profraw" "$binary" -runs=0 -max_len=4096 \
    "$out/corpus/$target" "$here/corpus/$target" >"$out/$target.replay.log" 2>&1
  llvm-profdata-14 merge -o "$out/$target.profdata" "$out/$target.profraw"
  llvm-cov-14 report "$binary" -instr-profile="$out/$target.profdata" \
    "$(measured "$target")" >"$out/$target.coverage.txt"
  if [ "$target" != lexer ]; then
    profiles+=("$out/$target.profraw")
    objects+=(-object "$binary")
  fi
done
llvm-profdata-14 merge -o "$out/macros.profdata" "${profiles[@]}"
llvm-cov-14 report "${objects[@]:1}" -instr-profile="$out/macros.profdata" "$root/library/macros" \
  >"$out/macros.coverage.txt"

# The share of lines, branches and regions covered, and how many of how
# many, in the files of an llvm-cov report that the target enters at all.
covered() {
  awk 'function share(all, missed) {
         return sprintf("%.2f%% %d/%d", all ? 100 * (all - missed) / all : 100, all - missed, all)
       }
       NF == 13 && $1 != "TOTAL" && $5 ~ /^[0-9]+$/ && $6 < $5 {
         regions += $2; regions_missed += $3; lines += $8; lines_missed += $9
         branches += $11; branches_missed += $12
       }
       END { printf "%-21s %-21s %s", share(lines, lines_missed),
             share(branches, branches_missed), share(regions, regions_missed) }' "$1"
}
row() { printf '%-16s %10s %5s %6s %-11s %-6s %s\n' "$@"; }
found=0
row target executions cov ft crash/t/oom source "$(printf '%-21s %-21s %s' lines branches regions)"
for target in "${targets[@]}"; do
  stats=$(grep -E '^#[0-9]+: cov:' "$out/$target.log" | tail -1)
  executions=$(sed -E 's/^#([0-9]+):.*/\1/' <<<"$stats")
  cov=$(sed -E 's/.* cov: ([0-9]+) .*/\1/' <<<"$stats")
  ft=$(sed -E 's/.* ft: ([0-9]+) .*/\1/' <<<"$stats")
  faults=$(sed -E 's|.* oom/timeout/crash: ([0-9]+)/([0-9]+)/([0-9]+) .*|\3/\2/\1|' <<<"$stats")
  [ "$faults" = 0/0/0 ] || found=1
  row "$target" "$executions" "$cov" "$ft" "$faults" "$(basename "$(measured "$target")")/" \
    "$(covered "$out/$target.coverage.txt")"
done
row 'macros merged' '' '' '' '' macros/ "$(covered "$out/macros.coverage.txt")"
if [ $found = 1 ]; then
  echo "faults found; their inputs:"
  ls "$out" | grep -E -e '-(crash|leak|timeout|oom)-' | sed "s|^|    $out/|"
fi
exit $found
