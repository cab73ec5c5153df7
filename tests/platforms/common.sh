# shellcheck shell=bash
# Sourced by the platform checks: the repository, the work folder (the
# check's argument, else a temporary one, removed when the check passes),
# Debian's packages, and wine.
set -euo pipefail
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
made_work=false
if [ $# -eq 0 ]; then
  work=$(mktemp -d)
  made_work=true
else
  mkdir -p "$1"
  work=$(cd "$1" && pwd)
fi
wine_started=false
finish() {
  local status=$?
  if $wine_started; then /usr/lib/wine/wineserver -k 2>/dev/null || true; fi
  if [ $status -eq 0 ] && $made_work; then rm -rf "$work"; fi
}
trap finish EXIT
source "$repo/tools/prerequisites.sh"
wine=/usr/lib/wine/wine64

# What each check installs from Debian.
WINDOWS_GNU_PACKAGES=(g++-mingw-w64-x86-64-posix libstd-rust-dev-windows wine64 rustc libgtest-dev cmake
  ninja-build python3)
WINDOWS_MSVC_PACKAGES=(clang-14 llvm-14 rustc libstd-rust-dev-windows g++-mingw-w64-x86-64-posix wine64)
MACOS_PACKAGES=(clang-14 llvm-14 libc++-14-dev rustc)

# Says what the check does next.
step() { printf '%s: %s\n' "$(basename "$0" .sh)" "$*"; }

# Stops the check with a message.
fail() {
  echo "$(basename "$0" .sh): $*" >&2
  exit 1
}

# The Windows path of a Linux path, through wine's drive Z:.
windows_path() { local path=${1//\//\\}; echo "Z:$path"; }

# A wine prefix of the check's own, with one wineserver kept for the whole
# run (which makes the many short runs fast) and stopped at its end. The
# prefix is made in the background: wait_for_wine waits for it. A program
# that crashes exits instead of waiting in wine's debugger. Rust programs
# capture no backtrace: wine crashes capturing one.
start_wine() {
  export WINEPREFIX=$work/wine WINEDEBUG=-all LC_ALL=C.UTF-8 RUST_BACKTRACE=0
  mkdir -p "$WINEPREFIX"
  /usr/lib/wine/wineserver -p
  wine_started=true
  (
    $wine wineboot --init >/dev/null 2>&1 || true
    $wine reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' /v Debugger /d '' /f >/dev/null
  ) &
  wine_prefix_made=$!
}
wait_for_wine() { wait "$wine_prefix_made" || fail "wine's prefix could not be made"; }

# The library's sources (library/, with its list) and the build script,
# copied under the work folder: clang-cl reads a path that begins with an
# option's letters (/work, /src) as that option, and a temporary folder's
# does not.
copy_sources() {
  mkdir -p "$work/src/hosts/rustc"
  cp -r "$repo/library" "$work/src/"
  cp "$repo"/hosts/rustc/*.rs "$work/src/hosts/rustc/"
}

# The build script compiled for Linux, run as cargo runs it for a host:
#   run_build_script OUT TARGET NUM_JOBS [VAR=VALUE...]
# with the sources at $sources; its cargo lines go to OUT/said.
run_build_script() {
  local out=$1 target=$2 jobs=$3
  shift 3
  [ -x "$work/build-script" ] || /usr/bin/rustc --edition 2021 -O "$repo/hosts/rustc/build.rs" -o "$work/build-script"
  rm -rf "$out"
  mkdir -p "$out"
  env -i PATH=/usr/bin:/bin CARGO_MANIFEST_DIR="$sources" OUT_DIR="$out" TARGET="$target" NUM_JOBS="$jobs" "$@" \
    "$work/build-script" >"$out/said" || fail "the build script failed for $target ($*)"
}
