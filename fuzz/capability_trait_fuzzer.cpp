// libFuzzer target of `#[derive(CapabilityTrait)]` on any item: the check of
// macro_fuzzer.h, on inputs that are all item.
#include "fuzz/macro_fuzzer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return kst::fuzz::fuzz_macro("CapabilityTrait", data, size);
}
