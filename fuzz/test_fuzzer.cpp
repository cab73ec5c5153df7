// libFuzzer target of `#[kestrelon::test(ARGUMENTS)]` on any item: the check
// of macro_fuzzer.h, on inputs of ARGUMENTS 0xFF ITEM.
#include "fuzz/macro_fuzzer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return kst::fuzz::fuzz_macro("test", data, size);
}
