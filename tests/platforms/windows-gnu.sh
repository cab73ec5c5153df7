#!/usr/bin/env bash
# Windows GNU (x86_64-pc-windows-gnu), on Linux: MinGW-w64 builds, Debian's
# Windows standard library for its rustc links, and wine runs.
#   1. the build script as cargo runs it for a Windows GNU host (compiled for
#      Linux: a Windows program under wine cannot wait for Linux compilers);
#   2. the proc-macro DLL links, imports no MinGW runtime DLL, and loads
#      where no MinGW folder is on the loader's path;
#   3. the shim's own tests (its operations, and the boundary's layout on the
#      Windows x64 ABI);
#   4. the whole C++ project built with MinGW (warnings as errors), its unit,
#      purity and limits tests run by ctest;
#   5. kestrelon-expand's command line and golden files, byte for byte, and
#      the same output as on Linux for LF and CRLF sources, a non-ASCII file
#      name and standard input.
# Usage: tests/platforms/windows-gnu.sh [WORKDIR] (LINUX_EXPANDER names the
# Linux kestrelon-expand to compare with; default build/dev/kestrelon-expand).
source "$(dirname "$0")/common.sh"
ensure_packages WINDOWS_GNU_PACKAGES
triple=x86_64-pc-windows-gnu
sources=$repo
linux_expander=${LINUX_EXPANDER:-$repo/build/dev/kestrelon-expand}
[ -x "$linux_expander" ] || fail "no Linux kestrelon-expand at $linux_expander to compare with (./run-tests builds it)"

# 4, started first, as it takes longest: GoogleTest from Debian's sources,
# then the project, with MinGW, linked statically like the proc macro.
cat >"$work/mingw.cmake" <<CMAKE
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32 $work/gtest)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_CROSSCOMPILING_EMULATOR $wine)
CMAKE
(
  cmake -S /usr/src/googletest -B "$work/gtest-build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$work/mingw.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DBUILD_GMOCK=OFF -DCMAKE_INSTALL_PREFIX="$work/gtest" >/dev/null
  ninja -C "$work/gtest-build" install >/dev/null
  cmake -S "$repo" -B "$work/cxx" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$work/mingw.cmake" -DCMAKE_BUILD_TYPE=Debug \
    -DGTest_DIR="$work/gtest/lib/cmake/GTest" >/dev/null
  ninja -C "$work/cxx" >"$work/cxx-build.log" 2>&1 || { cat "$work/cxx-build.log"; exit 1; }
) &
cxx_build=$!
start_wine

step "the build script for a Windows GNU host, at 16 jobs and at 1"
for jobs in 16 1; do
  run_build_script "$work/out-$jobs" $triple $jobs "CXX_$triple=x86_64-w64-mingw32-g++-posix" \
    "AR_$triple=x86_64-w64-mingw32-ar" CXXFLAGS="-Wall -Wextra -Werror"
done
said=$work/out-16/said
grep -q '^running: x86_64-w64-mingw32-g++-posix -std=c++17 -fvisibility=hidden -m64 -Og ' "$said" ||
  fail "the build script did not compile with MinGW's flags"
grep -qx 'cargo:rustc-link-lib=static:-bundle=stdc++' "$said" || fail "the C++ runtime is not linked in: $(grep link-lib "$said")"

step "the proc-macro DLL links, imports no MinGW runtime DLL, and loads without MinGW's folders"
wait_for_wine
links=()
while IFS= read -r line; do
  case $line in
    cargo:rustc-link-search=*) links+=(-L "${line#cargo:rustc-link-search=}") ;;
    cargo:rustc-link-lib=*) links+=(-l "${line#cargo:rustc-link-lib=}") ;;
    cargo:rustc-link-arg=*) links+=(-C "link-arg=${line#cargo:rustc-link-arg=}") ;;
  esac
done <"$said"
# The shim crate, then the proc-macro crate over it (the shim's test
# helpers, as kestrelon_macro's tests build it, in a folder of their own).
rustc=(/usr/bin/rustc --edition 2021 --target $triple)
"${rustc[@]}" --crate-type rlib --crate-name kestrelon_macro_shim "$repo/hosts/rustc/shim/lib.rs" --out-dir "$work/shim"
"${rustc[@]}" --crate-type rlib --crate-name kestrelon_macro_shim "$repo/hosts/rustc/shim/lib.rs" \
  --cfg 'feature="testing"' --out-dir "$work/shim-testing"
rust=("${rustc[@]}" --crate-name kestrelon_macro -C linker=x86_64-w64-mingw32-gcc-posix "$repo/hosts/rustc/lib.rs"
  "${links[@]}")
"${rust[@]}" --crate-type proc-macro --extern kestrelon_macro_shim="$work/shim/libkestrelon_macro_shim.rlib" \
  --out-dir "$work/dll"
imports=$(x86_64-w64-mingw32-objdump -p "$work/dll/kestrelon_macro.dll" | sed -n 's/^\tDLL Name: //p')
# Windows' own DLLs are named in capitals or as msvcrt.dll; MinGW's are lib*.dll.
if grep -i '^lib' <<<"$imports"; then fail "the DLL imports MinGW's runtime (above)"; fi
cat >"$work/load.c" <<'C'
#include <windows.h>
#include <stdio.h>
int main(int argc, char** argv) {
  HMODULE dll = LoadLibraryA(argv[1]);
  if (!dll) { printf("LoadLibrary failed: error %lu\n", GetLastError()); return 1; }
  return GetProcAddress(dll, "kst_abi_version") ? 0 : 2;
}
C
x86_64-w64-mingw32-gcc-posix "$work/load.c" -o "$work/load.exe"
WINEPATH= $wine "$work/load.exe" "$work/dll/kestrelon_macro.dll" || fail "the DLL does not load"

step "the shim's own tests"
CARGO_MANIFEST_DIR=$repo "${rust[@]}" --test --extern proc_macro \
  --extern kestrelon_macro_shim="$work/shim-testing/libkestrelon_macro_shim.rlib" -o "$work/shim_tests.exe"
"${rustc[@]}" --test --crate-name kestrelon_macro_shim "$repo/hosts/rustc/shim/lib.rs" -o "$work/shim_unit_tests.exe"
for tests in shim_tests shim_unit_tests; do
  $wine "$work/$tests.exe" -q >"$work/$tests.log" || { cat "$work/$tests.log"; fail "the shim's tests failed"; }
done

step "the C++ project built with MinGW; its unit, purity and limits tests under wine (in the background)"
wait $cxx_build || fail "the C++ project does not build with MinGW"
(cd "$work/cxx" && ctest --output-on-failure -j3 >"$work/ctest.log" 2>&1) &
ctest=$!

step "kestrelon-expand's command line and golden files, byte for byte"
expand=$work/cxx/kestrelon-expand.exe
cat >"$work/kestrelon-expand" <<SH
#!/bin/sh
exec $wine "$expand" "\$@"
SH
chmod +x "$work/kestrelon-expand"
python3 "$repo/tools/expand/expand_test.py" "$work/kestrelon-expand" || fail "kestrelon-expand fails its tests under wine"

step "kestrelon-expand prints what it prints on Linux: LF and CRLF, a non-ASCII name, standard input"
python3 "$repo/tests/platforms/same_output.py" "$linux_expander" "$wine" "$expand" ||
  fail "kestrelon-expand prints otherwise under wine"

wait $ctest || { cat "$work/ctest.log"; fail "the C++ tests fail under wine"; }
grep -E 'tests passed|Test +#' "$work/ctest.log"
step "passed"
