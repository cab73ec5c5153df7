# The Debian packages the tests need, in one place; sourced by ./run-tests and
# .ci/run. Rust itself (rustup's stable and nightly) comes with the machine.
#
# What ./run-tests needs:
#   cmake, ninja-build, g++        the C++ build (CMake presets use Ninja)
#   clang, libclang-rt-14-dev      the ASan/UBSan and libFuzzer builds; clang
#                                  only recommends its runtimes
#   libgtest-dev, libbenchmark-dev GoogleTest; Google Benchmark for bench/'s B3
#   python3                        the test drivers
#   clang-format                   the C++'s formatting, as .clang-format says
#   rust-src                       Rust sources, the corpus of the lexer's
#                                  agreement with rustc (/usr/src/rustc-*)
#   valgrind                       instruction counts where perf cannot count
TEST_PACKAGES=(cmake ninja-build g++ clang libclang-rt-14-dev libgtest-dev libbenchmark-dev python3
  clang-format rust-src valgrind)
# What .ci/run adds: Debian's rustc and cargo 1.63, the oldest supported
# compiler, in /usr/bin behind rustup's on PATH; LLVM's libc++ for the build
# with clang++ and libc++.
CI_PACKAGES=(rustc cargo libc++-14-dev libc++abi-14-dev)

# Installs the missing packages of the lists named (TEST_PACKAGES, ...) when
# this is root with apt; otherwise names the missing ones and fails, before any
# test runs.
ensure_packages() {
  local wanted=() missing=() list package
  for list in "$@"; do
    local -n packages="$list"
    wanted+=("${packages[@]}")
  done
  if ! command -v dpkg-query >/dev/null; then
    echo "no dpkg on this machine: make sure these Debian packages' equivalents are installed: ${wanted[*]}" >&2
    return 0
  fi
  for package in "${wanted[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "ok installed" || missing+=("$package")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -eq 0 ] && command -v apt-get >/dev/null; then
    echo "installing the missing packages: ${missing[*]}"
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
  else
    echo "missing Debian packages: ${missing[*]}" >&2
    echo "install them first:  sudo apt-get install --no-install-recommends ${missing[*]}" >&2
    return 1
  fi
}
