// An expansion is a pure function of its input: each macro, run twice on the
// same input, gives byte-identical output text, or the same failure message.
// Every use runs once, then every use again, so that the second run of each
// comes after the other macros ran: state kept from one call to the next
// would show as a difference.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/harness/harness.h"

namespace {

struct Use {
  const char* macro;
  const char* args;
  const char* item;
};

const Use kUses[] = {
    {"main", "\"Hello\"", "async fn main() { println!(\"Hello from inside the window\"); }"},
    {"main", "window_conf", "pub async fn main() {}"},
    {"main", "\"Result\"",
     "/// Docs.\n#[allow(unused)]\n#[kestrelon(crate_rename = \"engine::gfx\")]\n"
     "async fn main() -> Result<(), u32> { Err(7) }"},
    {"main", "(\"Hello\")", "async fn main() {}"},
    {"main", "", "async fn main() {}"},
    {"main", "\"Hello\"", "#[kestrelon(crate_rename = \"engine(\")] async fn main() {}"},
    {"main", "\"Hello\"", "async fn start() {}"},
    {"test", "",
     "#[should_panic(expected = \"on purpose\")]\nasync fn a() { panic!(\"on purpose\"); }"},
    {"test", "ignored tokens",
     "/// Doc.\n#[cfg(any())] #[ignore] #[allow(unused)] async fn b() {}"},
    {"test", "", "async fn r#try() {}"},
    {"test", "", "pub async fn public() {}"},
    {"CapabilityTrait", "",
     "/// Capabilities.\npub struct Mover {\n"
     "    pub update: fn(node: HandleUntyped, dt: f32),\n"
     "    pub wait: fn(_: scene::HandleUntyped, std::time::Duration, _: u8) -> Option<Duration>,\n"
     "    pub apply: fn(node: HandleUntyped, f: fn(u32) -> u32) -> Vec<Box<dyn Fn(u32) -> u32>>,\n"
     "}"},
    {"CapabilityTrait", "", "pub struct Empty {}"},
    {"CapabilityTrait", "", "pub struct N { pub f: fn(dt: f32, node: HandleUntyped) }"},
    {"CapabilityTrait", "", "pub struct E { pub f: fn(node: HandleUntyped) u8 }"},
};

// The whole outcome of one run, as text.
std::string outcome_text(const Use& use) {
  kst::testing::Outcome outcome = kst::testing::run_macro(use.macro, use.args, use.item);
  return outcome.ok ? "ok\n" + outcome.display : "failed\n" + outcome.message;
}

TEST(Determinism, EachMacroTwiceGivesTheSameText) {
  std::vector<std::string> first;
  for (const Use& use : kUses) first.push_back(outcome_text(use));
  for (size_t i = 0; i < first.size(); ++i) {
    EXPECT_EQ(outcome_text(kUses[i]), first[i]) << kUses[i].macro << " on " << kUses[i].item;
  }
}

}  // namespace
