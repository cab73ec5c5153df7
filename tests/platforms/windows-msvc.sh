#!/usr/bin/env bash
# Windows MSVC, on Linux, where neither cl.exe nor Windows' headers exist:
#   1. the library compiled for x64, x86 and ARM64 with clang-cl in cl.exe's
#      place, with the build's exact cl.exe flags, against stand-ins for the
#      few standard headers it includes, and archived with llvm-lib;
#   2. the build script compiled for Windows and run under wine beside fake
#      Visual Studio installs (cl.exe, lib.exe and vswhere.exe are stubs
#      that record their command line, INCLUDE and PATH), with no MSVC tool
#      on PATH: nothing installed, the standard folders, vswhere.exe and the
#      registry's SDK, an ARM64 target, a developer prompt, and clang-cl.
# Usage: tests/platforms/windows-msvc.sh [WORKDIR]
source "$(dirname "$0")/common.sh"
ensure_packages WINDOWS_MSVC_PACKAGES
copy_sources
sources=$work/src
# The package root as the build script sees it under wine: the compilers' /I.
root=$(windows_path "$sources")
start_wine

step "the library may include only standard headers with a stand-in here, and nothing cl.exe lacks"
library=$(grep -v '^#' "$sources/library/sources.txt" | cut -d' ' -f1)
# A new header needs its stand-in below, checked against what MSVC's has.
allowed='^(cstddef|cstdint|cstdlib|cstring|new|initializer_list|exception|stddef\.h|stdint\.h)$'
bad=$(cd "$sources" && sed -n 's/^#include <\(.*\)>.*/\1/p' $library | sort -u | grep -Ev "$allowed" || true)
[ -z "$bad" ] || fail "the library includes headers without a stand-in: $bad"
# GCC and Clang constructs cl.exe lacks, and non-ASCII bytes, which cl.exe
# reads in the ANSI code page.
if (cd "$sources" && grep -nE '__attribute__|#pragma GCC|__typeof__|__int128|__builtin_(expect|unreachable|clz|ctz|popcount)' $library); then
  fail "constructs cl.exe does not take (above)"
fi
if (cd "$sources" && grep -nP '[^\x00-\x7F]' $library); then fail "non-ASCII bytes in the library's sources (above)"; fi

include=$work/include
mkdir -p "$include"
cat >"$include/cstddef" <<'H'
#pragma once
#include <stddef.h>
namespace std { using ::size_t; using ::ptrdiff_t; using ::max_align_t; using nullptr_t = decltype(nullptr);
enum class byte : unsigned char {}; }
H
cat >"$include/cstdint" <<'H'
#pragma once
#include <stdint.h>
namespace std { using ::int8_t; using ::int16_t; using ::int32_t; using ::int64_t; using ::uint8_t;
using ::uint16_t; using ::uint32_t; using ::uint64_t; using ::intptr_t; using ::uintptr_t; }
H
cat >"$include/cstdlib" <<'H'
#pragma once
#include <stddef.h>
extern "C" { void* __cdecl malloc(size_t); void* __cdecl realloc(void*, size_t); void __cdecl free(void*);
__declspec(noreturn) void __cdecl abort(void); }
namespace std { using ::malloc; using ::realloc; using ::free; using ::abort; using ::size_t; }
H
cat >"$include/cstring" <<'H'
#pragma once
#include <stddef.h>
extern "C" { void* __cdecl memcpy(void*, const void*, size_t); void* __cdecl memmove(void*, const void*, size_t);
void* __cdecl memset(void*, int, size_t); int __cdecl memcmp(const void*, const void*, size_t);
size_t __cdecl strlen(const char*); }
namespace std { using ::memcpy; using ::memmove; using ::memset; using ::memcmp; using ::strlen; using ::size_t; }
H
cat >"$include/exception" <<'H'
#pragma once
namespace std {
class exception { public: exception() noexcept {} virtual ~exception() noexcept {}
  virtual const char* what() const { return "Unknown exception"; } };
[[noreturn]] void terminate() noexcept; }
H
cat >"$include/new" <<'H'
#pragma once
#include <stddef.h>
#include <exception>
namespace std { class bad_alloc : public exception { public: bad_alloc() noexcept {}
  const char* what() const override { return "bad allocation"; } };
struct nothrow_t { explicit nothrow_t() = default; }; extern const nothrow_t nothrow; }
void* __cdecl operator new(size_t); void __cdecl operator delete(void*) noexcept;
void __cdecl operator delete(void*, size_t) noexcept;
inline void* __cdecl operator new(size_t, void* p) noexcept { return p; }
inline void __cdecl operator delete(void*, void*) noexcept {}
H
cat >"$include/initializer_list" <<'H'
#pragma once
#include <stddef.h>
namespace std {
template <class E> class initializer_list {  // two pointers, as MSVC's
 public:
  using value_type = E; using size_type = size_t; using iterator = const E*; using const_iterator = const E*;
  constexpr initializer_list() noexcept : first_(nullptr), last_(nullptr) {}
  constexpr initializer_list(const E* f, const E* l) noexcept : first_(f), last_(l) {}
  constexpr const E* begin() const noexcept { return first_; }
  constexpr const E* end() const noexcept { return last_; }
  constexpr size_t size() const noexcept { return static_cast<size_t>(last_ - first_); }
 private: const E* first_; const E* last_; };
template <class E> constexpr const E* begin(initializer_list<E> l) noexcept { return l.begin(); }
template <class E> constexpr const E* end(initializer_list<E> l) noexcept { return l.end(); } }
H

step "the library compiled by clang-cl with the build's cl.exe flags, archived by llvm-lib"
# run_clang_cl TARGET JOBS [VAR=VALUE...]: the Linux build script as cargo
# runs it on that host, with clang-cl named for cl.exe; gives its OUT_DIR.
run_clang_cl() {
  local target=$1 jobs=$2 out=$work/clang-cl-$1-$2-$#
  shift 2
  run_build_script "$out" "$target" "$jobs" INCLUDE="$include" CXX=clang-cl-14 AR=llvm-lib-14 \
    CXXFLAGS='/W4 /WX -Wpedantic -Wvla -Wgnu -Wshorten-64-to-32' "$@"
  grep -q '^running: clang-cl-14 /nologo /std:c++17 /EHsc /M[DT] ' "$out/said" || fail "not cl.exe's flags for $target"
  [ -s "$out/kestrelon_core.lib" ] || fail "no archive for $target"
  echo "$out"
}
for target in x86_64-pc-windows-msvc i686-pc-windows-msvc aarch64-pc-windows-msvc; do
  run_clang_cl $target 32 >/dev/null
done
run_clang_cl x86_64-pc-windows-msvc 1 >/dev/null
# The C runtime the objects ask for must be the one rustc links: the DLL CRT
# by default (a proc macro), the static one under +crt-static.
out=$(run_clang_cl x86_64-pc-windows-msvc 4)
llvm-readobj-14 --coff-directives "$out/unit_0.o" | grep -q 'msvcrt.lib' || fail "not the DLL C runtime"
out=$(run_clang_cl x86_64-pc-windows-msvc 4 CARGO_CFG_TARGET_FEATURE=crt-static,fxsr,sse,sse2)
llvm-readobj-14 --coff-directives "$out/unit_0.o" | grep -q 'libcmt.lib' || fail "not the static C runtime"
# The archive's external needs are the C runtime's and the C++ ABI's only.
if llvm-nm-14 -u "$out/kestrelon_core.lib" | awk 'NF {print $NF}' | grep -v '^?' | sort -u |
  grep -Ev '^(_CxxThrowException|__CxxFrameHandler[34]|__std_terminate|__security_check_cookie|__security_cookie|__ImageBase|__chkstk|_fltused|free|malloc|realloc|abort|memcpy|memmove|memset|memcmp|strlen|.*:)$'; then
  fail "unexpected external symbols (above)"
fi

step "the build script, compiled for Windows, finds Visual Studio's tools under wine"
/usr/bin/rustc --edition 2021 --target x86_64-pc-windows-gnu -C linker=x86_64-w64-mingw32-gcc-posix \
  "$repo/hosts/rustc/build.rs" -o "$work/build-script.exe"
cat >"$work/stub.c" <<'C'
/* A tool's stand-in: appends its command line, INCLUDE and PATH to NAME.log
   beside it; as vswhere.exe, prints answer.txt beside it. */
#include <stdio.h>
#include <wchar.h>
#include <windows.h>
static void put(FILE* log, const char* label, const wchar_t* text) {
  static char utf8[65536];
  WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8, sizeof utf8, NULL, NULL);
  fprintf(log, "%s%s\n", label, utf8);
}
int main(void) {
  static wchar_t self[MAX_PATH], name[MAX_PATH + 8], value[32768];
  GetModuleFileNameW(NULL, self, MAX_PATH);
  swprintf(name, MAX_PATH + 8, L"%ls.log", self);
  FILE* log = _wfopen(name, L"ab");
  put(log, "command: ", GetCommandLineW());
  put(log, "INCLUDE: ", GetEnvironmentVariableW(L"INCLUDE", value, 32768) ? value : L"");
  put(log, "PATH: ", GetEnvironmentVariableW(L"PATH", value, 32768) ? value : L"");
  fclose(log);
  if (wcsstr(self, L"vswhere")) {
    wcscpy(wcsrchr(self, L'\\') + 1, L"answer.txt");
    FILE* answer = _wfopen(self, L"rb");
    char text[4096];
    size_t size = answer ? fread(text, 1, sizeof text, answer) : 0;
    fwrite(text, 1, size, stdout);
  }
  return 0;
}
C
x86_64-w64-mingw32-gcc-posix -O1 "$work/stub.c" -o "$work/stub.exe"
wait_for_wine
drive_c=$WINEPREFIX/drive_c
# MSVC's tools must be found, not be on PATH, which holds Windows' own folders.
path=$(env -i HOME="$HOME" WINEPREFIX="$WINEPREFIX" WINEDEBUG=-all $wine cmd /c 'echo %PATH%' | tr -d '\r')
if tr ';' '\n' <<<"$path" | grep -iv '^C:\\windows'; then fail "wine's PATH holds other folders (above)"; fi

# install_tool WINDOWS_PATH: a stub there.
install_tool() {
  local path=$drive_c/${1#C:\\}
  path=${path//\\//}
  mkdir -p "$(dirname "$path")"
  cp "$work/stub.exe" "$path"
}
# make_folder WINDOWS_PATH [FILE CONTENTS]
make_folder() {
  local path=$drive_c/${1#C:\\}
  path=${path//\\//}
  mkdir -p "$path"
  [ $# -lt 3 ] || printf '%s' "$3" >"$path/$2"
}
# log_of WINDOWS_PATH: what the stub there recorded.
log_of() {
  local path=$drive_c/${1#C:\\}
  path=${path//\\//}.log
  cat "$path" 2>/dev/null || true
}
# run_windows CASE TARGET [VAR=VALUE...]: the Windows build script under
# wine as cargo runs it on that host, with the stubs' logs emptied first.
run_windows() {
  local case=$1 target=$2 out=$work/$1
  shift 2
  rm -rf "$out"
  mkdir -p "$out"
  find "$drive_c" -name '*.exe.log' -delete
  env -i PATH=/usr/bin:/bin HOME="$HOME" WINEPREFIX="$WINEPREFIX" WINEDEBUG=-all LC_ALL=C.UTF-8 RUST_BACKTRACE=0 \
    CARGO_MANIFEST_DIR="$(windows_path "$sources")" OUT_DIR="$(windows_path "$out")" TARGET="$target" NUM_JOBS=2 \
    "$@" $wine "$work/build-script.exe" >"$out/said" 2>"$out/stderr"
}
# expect CASE WHAT TEXT LINES: LINES (a log, the build script's output)
# holds the line TEXT, whole.
expect() {
  grep -qxF -- "$3" <<<"$4" || fail "$1: $2 is not
  $3
but:
$4"
}

step "  nothing installed: the build stops and says what to install"
if run_windows nothing x86_64-pc-windows-msvc; then fail "the build went on without a compiler"; fi
grep -q '^error: cannot find the MSVC C++ compiler for x86_64-pc-windows-msvc: ' "$work/nothing/stderr" &&
  grep -q 'Install Visual Studio Build Tools .* "Desktop development with C++" workload, or point CXX at' \
    "$work/nothing/stderr" || fail "nothing installed, the build says: $(cat "$work/nothing/stderr")"

step "  the standard folders: the default version's tools, the default SDK folder"
vs2019='C:\Program Files (x86)\Microsoft Visual Studio\2019\BuildTools'
vc2019="$vs2019\\VC\\Tools\\MSVC\\14.29.30133"
sdk='C:\Program Files (x86)\Windows Kits\10\Include'
make_folder "$vs2019\\VC\\Auxiliary\\Build" Microsoft.VCToolsVersion.default.txt $'14.29.30133\r\n'
make_folder "$vc2019\\include"
install_tool "$vc2019\\bin\\HostX64\\x64\\cl.exe"
install_tool "$vc2019\\bin\\HostX64\\x64\\lib.exe"
make_folder "$sdk\\10.0.19041.0\\ucrt"
make_folder "$sdk\\10.0.22621.0\\ucrt"
run_windows folders x86_64-pc-windows-msvc || fail "the build failed: $(cat "$work/folders/stderr")"
bin="$vc2019\\bin\\HostX64\\x64"
sdk_include="$sdk\\10.0.22621.0\\ucrt;$sdk\\10.0.22621.0\\um;$sdk\\10.0.22621.0\\shared"
log=$(log_of "$bin\\cl.exe")
expect folders "cl.exe's INCLUDE" "INCLUDE: $vc2019\\include;$sdk_include" "$log"
[ "$(grep -cF "command: \"$bin\\cl.exe\" /nologo /std:c++17 /EHsc /MD /O1 /I $root /c " <<<"$log")" = 2 ] ||
  fail "folders: cl.exe did not compile the two units: $log"
grep -qF "PATH: $bin;C:" <<<"$log" || fail "folders: cl.exe's PATH: $log"
grep -qF "command: \"$bin\\lib.exe\" /nologo /OUT:Z:" <<<"$(log_of "$bin\\lib.exe")" ||
  fail "folders: lib.exe did not make the archive: $(log_of "$bin\\lib.exe")"

step "  vswhere.exe's install before the standard folders; the SDK the registry names"
custom='C:\VS\Custom'
vc_custom="$custom\\VC\\Tools\\MSVC\\14.38.33130"
vswhere='C:\Program Files (x86)\Microsoft Visual Studio\Installer\vswhere.exe'
install_tool "$vswhere"
make_folder 'C:\Program Files (x86)\Microsoft Visual Studio\Installer' answer.txt $'C:\\VS\\Custom\r\n'
make_folder "$custom\\VC\\Auxiliary\\Build" Microsoft.VCToolsVersion.default.txt $'14.38.33130\r\n'
for tool in x64\\cl.exe x64\\lib.exe arm64\\cl.exe arm64\\lib.exe; do install_tool "$vc_custom\\bin\\HostX64\\$tool"; done
make_folder 'C:\Kits\10\Include\10.0.22000.0\ucrt'
$wine reg add 'HKLM\SOFTWARE\Microsoft\Windows Kits\Installed Roots' /v KitsRoot10 /t REG_SZ /d 'C:\Kits\10\' \
  /reg:32 /f >/dev/null
kits_include='C:\Kits\10\Include\10.0.22000.0\ucrt;C:\Kits\10\Include\10.0.22000.0\um;C:\Kits\10\Include\10.0.22000.0\shared'
run_windows vswhere x86_64-pc-windows-msvc || fail "the build failed: $(cat "$work/vswhere/stderr")"
expect vswhere "vswhere.exe's command" \
  "command: \"$vswhere\" -latest -products * -requires Microsoft.VisualStudio.Component.VC.Tools.x86.x64 -property installationPath -utf8 -nologo" \
  "$(log_of "$vswhere")"
expect vswhere "cl.exe's INCLUDE" "INCLUDE: $vc_custom\\include;$kits_include" "$(log_of "$vc_custom\\bin\\HostX64\\x64\\cl.exe")"
[ -z "$(log_of "$bin\\cl.exe")" ] || fail "vswhere: the standard folder's cl.exe ran"

step "  an ARM64 target: vswhere.exe asked for its tools, the x64 host's cross compiler"
run_windows arm64 aarch64-pc-windows-msvc || fail "the build failed: $(cat "$work/arm64/stderr")"
expect arm64 "vswhere.exe's command" \
  "command: \"$vswhere\" -latest -products * -requires Microsoft.VisualStudio.Component.VC.Tools.ARM64 -property installationPath -utf8 -nologo" \
  "$(log_of "$vswhere")"
log=$(log_of "$vc_custom\\bin\\HostX64\\arm64\\cl.exe")
expect arm64 "cl.exe's INCLUDE" "INCLUDE: $vc_custom\\include;$kits_include" "$log"
grep -qF "PATH: $vc_custom\\bin\\HostX64\\arm64;$vc_custom\\bin\\HostX64\\x64;C:" <<<"$log" || fail "arm64: cl.exe's PATH: $log"
grep -qF "command: \"$vc_custom\\bin\\HostX64\\arm64\\lib.exe\" /nologo /OUT:" <<<"$(log_of "$vc_custom\\bin\\HostX64\\arm64\\lib.exe")" ||
  fail "arm64: not the ARM64 lib.exe"

step "  a developer prompt: its tools, with its own INCLUDE"
run_windows prompt x86_64-pc-windows-msvc VCINSTALLDIR="$vs2019\\VC\\" VSCMD_ARG_TGT_ARCH=x64 \
  VCToolsInstallDir="$vc2019\\" INCLUDE='C:\prompt\include' || fail "the build failed: $(cat "$work/prompt/stderr")"
expect prompt "cl.exe's INCLUDE" 'INCLUDE: C:\prompt\include' "$(log_of "$bin\\cl.exe")"
[ -z "$(log_of "$vswhere")" ] || fail "prompt: vswhere.exe was asked"

step "  clang-cl on PATH: the llvm-lib beside it, and the install's INCLUDE"
install_tool 'C:\LLVM\bin\clang-cl.exe'
install_tool 'C:\LLVM\bin\llvm-lib.exe'
run_windows clang-cl x86_64-pc-windows-msvc CXX=clang-cl WINEPATH='C:\LLVM\bin' ||
  fail "the build failed: $(cat "$work/clang-cl/stderr")"
log=$(log_of 'C:\LLVM\bin\clang-cl.exe')
grep -qF "command: \"clang-cl\" /nologo /std:c++17 /EHsc /MD -m64 /O1 /I $root /c " <<<"$log" || fail "clang-cl did not compile: $log"
expect clang-cl "clang-cl's INCLUDE" "INCLUDE: $vc_custom\\include;$kits_include" "$log"
grep -qF 'command: "C:\LLVM\bin\llvm-lib.exe" /nologo /OUT:' <<<"$(log_of 'C:\LLVM\bin\llvm-lib.exe')" ||
  fail "clang-cl: not archived by the llvm-lib beside it"
step "passed"
