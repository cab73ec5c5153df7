#!/usr/bin/env bash
# macOS, compile only, on Linux: the build script's plan for x86-64 and
# Apple-silicon hosts, with Debian's clang++ for Darwin and LLVM's libc++
# headers (Apple's C++ library is libc++), over a stand-in for the SDK's two
# C headers that libc++'s <cstdlib>, <cstring> and <new> need. The objects
# must be for the architecture and the deployment target (rustc's default
# for the target, or MACOSX_DEPLOYMENT_TARGET), and the archive must need
# nothing but libSystem's C functions and libc++abi.
# Usage: tests/platforms/macos.sh [WORKDIR]
source "$(dirname "$0")/common.sh"
ensure_packages MACOS_PACKAGES
sources=$repo
sdk=$work/sdk
mkdir -p "$sdk/usr/include"
cat >"$sdk/usr/include/string.h" <<'H'
#pragma once
#include <stddef.h>
#ifdef __cplusplus
extern "C" {
#endif
void* memcpy(void*, const void*, size_t); void* memmove(void*, const void*, size_t);
void* memset(void*, int, size_t); int memcmp(const void*, const void*, size_t); void* memchr(const void*, int, size_t);
size_t strlen(const char*); int strcmp(const char*, const char*); char* strchr(const char*, int);
char* strrchr(const char*, int); char* strpbrk(const char*, const char*); char* strstr(const char*, const char*);
#ifdef __cplusplus
}
#endif
H
cat >"$sdk/usr/include/stdlib.h" <<'H'
#pragma once
#include <stddef.h>
#ifdef __cplusplus
extern "C" {
#endif
typedef struct { int quot, rem; } div_t; typedef struct { long quot, rem; } ldiv_t;
typedef struct { long long quot, rem; } lldiv_t;
void* malloc(size_t); void* calloc(size_t, size_t); void* realloc(void*, size_t); void free(void*);
int posix_memalign(void**, size_t, size_t); void abort(void) __attribute__((__noreturn__));
int abs(int); long labs(long); long long llabs(long long);
div_t div(int, int); ldiv_t ldiv(long, long); lldiv_t lldiv(long long, long long);
#ifdef __cplusplus
}
#endif
H

# (target, the object's architecture, the deployment target, settings)
# -stdlib=libc++: Debian's clang picks libstdc++ for Darwin where Apple's
# picks libc++.
while read -r target arch version settings; do
  step "$target, macOS $version${settings:+ ($settings)}"
  for jobs in 32 1; do
    out=$work/out-$target-$version-$jobs
    run_build_script "$out" "$target" $jobs CXX=clang++ AR=llvm-ar $settings \
      CXXFLAGS="-stdlib=libc++ -isysroot $sdk -Wall -Wextra -Wpedantic -Werror"
    grep -q "^running: clang++ .* -mmacosx-version-min=$version -Og " "$out/said" || fail "not for macOS $version"
    grep -qx 'cargo:rustc-link-lib=c++' "$out/said" || fail "libc++ is not linked"
    if grep 'link-arg=-Wl,-z,defs' "$out/said"; then fail "an ELF linker's flag for ld64 (above)"; fi
    # The Mach header's CPU type, and the version in LC_VERSION_MIN_MACOSX
    # (before 10.14) or LC_BUILD_VERSION.
    headers=$(llvm-objdump-14 --macho --private-headers "$out/unit_0.o")
    grep -Eq "^ *MH_MAGIC_64 +$arch " <<<"$headers" || fail "not an object for $arch"
    grep -Eq "^ *(version|minos) $version$" <<<"$headers" || fail "not built for macOS $version"
  done
  # Nothing outside libSystem's C functions and libc++abi's.
  if llvm-nm-14 -u "$out/libkestrelon_core.a" | awk 'NF {print $NF}' | grep -v '^__ZN3kst\|^__ZNK3kst' | sort -u |
    grep -Ev '^(__Unwind_Resume|___cxa_[a-z_]+|___gxx_personality_v0|___stack_chk_(fail|guard)|__ZNSt9bad_alloc[CD][12]Ev|__ZSt9terminatev|__ZTISt9(bad_alloc|exception)|__ZTVN10__cxxabiv1(17|20)__(si_)?class_type_infoE|_free|_malloc|_realloc|_abort|_memcpy|_memmove|_memset|_memcmp|_strlen|.*:)$'; then
    fail "unexpected external symbols for $target (above)"
  fi
done <<'CASES'
x86_64-apple-darwin X86_64 10.12
aarch64-apple-darwin ARM64 11.0
aarch64-apple-darwin ARM64 13.3 MACOSX_DEPLOYMENT_TARGET=13.3
CASES
step "passed"
