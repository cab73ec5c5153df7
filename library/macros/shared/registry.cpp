// The registry of the library's three macros and the expansion entry through
// which a host calls them.
#include <exception>
#include <new>

#include "library/macros/shared/failure.h"
#include "library/macros/shared/macros.h"

namespace kst {
namespace {

template <size_t N>
constexpr kst_str text(const char (&literal)[N]) {
  return {literal, N - 1};
}

constexpr kst_str kCapabilityTraitDocs[] = {
    text("Very experimental thing for kestrelon::experimantal::scene"),
    text("Maybe will go away in future versions"),
};

TokenStream run_main(const kst_host* host, const kst_handle* inputs) {
  return main(TokenStream(host, inputs[0]), TokenStream(host, inputs[1]));
}
TokenStream run_test(const kst_host* host, const kst_handle* inputs) {
  return test(TokenStream(host, inputs[0]), TokenStream(host, inputs[1]));
}
TokenStream run_capability_trait(const kst_host* host, const kst_handle* inputs) {
  return capability_trait_macro(TokenStream(host, inputs[0]));
}
TokenStream main_item_after_failure(const kst_host* host, const kst_handle* inputs) {
  return main_after_failure(TokenStream(host, inputs[1]));
}
TokenStream test_item_after_failure(const kst_host* host, const kst_handle* inputs) {
  return test_after_failure(TokenStream(host, inputs[1]));
}

struct Descriptor {
  kst_macro_info info;
  // How the macro's generic failures begin.
  const char* prefix;
  TokenStream (*run)(const kst_host* host, const kst_handle* inputs);
  // What replaces the item when the macro fails; none for a derive, whose
  // item stays.
  TokenStream (*after_failure)(const kst_host* host, const kst_handle* inputs);
};

// The registry, in the order the host registers the macros.
constexpr Descriptor kRegistry[] = {
    {{KST_ATTRIBUTE, text("main"), nullptr, 0, nullptr, 0, 2},
     "[kestrelon::main]",
     run_main,
     main_item_after_failure},
    {{KST_ATTRIBUTE, text("test"), nullptr, 0, nullptr, 0, 2},
     "[kestrelon::test]",
     run_test,
     test_item_after_failure},
    {{KST_DERIVE, text("CapabilityTrait"), nullptr, 0, kCapabilityTraitDocs, 2, 1},
     "[CapabilityTrait]",
     run_capability_trait,
     nullptr},
};
constexpr size_t kRegistryCount = sizeof(kRegistry) / sizeof(kRegistry[0]);

// Hands a failure message to the host. Building the message may itself run
// out of memory; the host then gets a fixed text.
void report(const kst_host* host, const Descriptor& macro, bool generic, Span span,
            std::initializer_list<Text> parts) noexcept {
  try {
    String message;
    if (generic) message.append(macro.prefix).append(' ');
    for (Text part : parts) message.append(part);
    host->expansion_failed(host->ctx, kst_str{message.data(), message.size()}, span.handle());
  } catch (...) {
    static const char kFallback[] = "out of memory while reporting a failure";
    host->expansion_failed(host->ctx, kst_str{kFallback, sizeof(kFallback) - 1}, 0);
  }
}

void report(const kst_host* host, const Descriptor& macro, const Failure& failure) noexcept {
  report(host, macro, failure.generic, failure.span, {failure.message});
}

// What replaces the item of a failed expansion, or 0 when nothing can.
kst_handle after_failure(const kst_host* host, const Descriptor& macro,
                         const kst_handle* inputs) noexcept {
  if (macro.after_failure == nullptr) return 0;
  try {
    return macro.after_failure(host, inputs).handle();
  } catch (...) {
    return 0;
  }
}

}  // namespace

}  // namespace kst

extern "C" {

uint32_t kst_abi_version(void) noexcept { return KST_ABI_VERSION; }

size_t kst_registry_count(void) noexcept { return kst::kRegistryCount; }

const kst_macro_info* kst_registry_get(size_t index) noexcept {
  return index < kst::kRegistryCount ? &kst::kRegistry[index].info : nullptr;
}

kst_status kst_expand(size_t index, const kst_host* host, const kst_handle* inputs,
                      size_t input_count, kst_handle* out) noexcept {
  using namespace kst;
  // A table of another shape cannot even be asked to take a message.
  if (host == nullptr || host->abi_version != KST_ABI_VERSION ||
      host->table_size != sizeof(kst_host) || index >= kRegistryCount || out == nullptr) {
    return KST_FAILED;
  }
  const Descriptor& macro = kRegistry[index];
  if (input_count != macro.info.input_count || inputs == nullptr) {
    report(host, macro, true, Span::call_site(), {"called with the wrong number of input streams"});
    return KST_FAILED;
  }
  *out = 0;
  try {
    *out = macro.run(host, inputs).handle();
    return KST_OK;
  } catch (const Failures& failures) {
    for (const Failure& failure : failures.failures) report(host, macro, failure);
    *out = failures.output;
    return KST_FAILED;
  } catch (const Failure& failure) {
    report(host, macro, failure);
  } catch (const InternalError& error) {
    report(host, macro, true, Span::call_site(), {"internal error: ", error.message});
  } catch (const HostError& error) {
    report(host, macro, true, Span::call_site(),
           {"host operation `", error.operation, "` failed: ", error.message});
  } catch (const LexError& error) {
    report(host, macro, true, Span::call_site(), {error.message});
  } catch (const std::bad_alloc&) {
    report(host, macro, true, Span::call_site(), {"out of memory"});
  } catch (const std::exception& error) {
    report(host, macro, true, Span::call_site(), {"internal error: ", error.what()});
  } catch (...) {
    report(host, macro, true, Span::call_site(), {"internal error"});
  }
  *out = after_failure(host, macro, inputs);
  return KST_FAILED;
}

}  // extern "C"
