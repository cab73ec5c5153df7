#!/usr/bin/env bash
# The hosts other than this machine's, checked here (see README.md's
# platform table): Windows GNU under wine, Windows MSVC and macOS compiled
# only, and the MSVC toolchain search under wine. Installs their packages
# once, runs the checks at once, each in a work folder of its own, and prints
# each one's output and time; fails if one fails.
#   tests/platforms/run.sh [WORKDIR]
source "$(dirname "$0")/common.sh"
ensure_packages WINDOWS_GNU_PACKAGES WINDOWS_MSVC_PACKAGES MACOS_PACKAGES
checks=(windows-gnu windows-msvc macos)
for check in "${checks[@]}"; do
  (
    start=$SECONDS
    status=0
    bash "$repo/tests/platforms/$check.sh" "$work/$check" >"$work/$check.log" 2>&1 || status=$?
    echo "$check: $((SECONDS - start)) s" >>"$work/$check.log"
    exit $status
  ) &
  eval "pid_${check//-/_}=$!"
done
failed=()
for check in "${checks[@]}"; do
  pid=pid_${check//-/_}
  wait "${!pid}" || failed+=("$check")
  cat "$work/$check.log"
done
[ ${#failed[@]} -eq 0 ] || fail "failed: ${failed[*]} (their work folders are under $work)"
