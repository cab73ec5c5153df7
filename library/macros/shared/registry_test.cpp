#include <gtest/gtest.h>

#include "hosts/standalone/host.h"
#include "library/boundary/host_abi.h"
#include "tests/harness/harness.h"

namespace {

// Each descriptor runs its own macro, with the number of inputs it declares:
// a descriptor that pointed at another macro's function, or declared another
// number of inputs, would expand the wrong macro or refuse its inputs.
TEST(Registry, EachEntryRunsItsMacroWithTheInputsItDeclares) {
  const char* expected[] = {"main", "test", "CapabilityTrait"};
  ASSERT_EQ(kst_registry_count(), 3u);
  for (size_t index = 0; index < kst_registry_count(); ++index) {
    const kst_macro_info* info = kst_registry_get(index);
    std::string name(info->name.ptr, info->name.len);
    EXPECT_EQ(name, expected[index]);
    EXPECT_EQ(info->input_count, info->kind == KST_ATTRIBUTE ? 2u : 1u) << name;
    // An item that no macro takes: each fails in its own words.
    kst::testing::Outcome outcome = kst::testing::run_macro(name, "", "enum E {}");
    EXPECT_EQ(
        outcome.message.rfind("[" + std::string(index < 2 ? "kestrelon::" : "") + name + "]", 0),
        0u)
        << outcome.message;
  }
  EXPECT_EQ(kst_registry_get(3), nullptr);
}

TEST(Entry, RefusesWhatItCannotServe) {
  kst::standalone::Host host;
  std::string error;
  kst_handle item = host.parse("async fn main() {}", error);
  kst_handle out = 0;

  // A stream too few: a message, and no output.
  EXPECT_EQ(kst_expand(0, host.table(), &item, 1, &out), KST_FAILED);
  EXPECT_EQ(out, 0u);

  // A table of another version cannot even take a message.
  kst_host other = *host.table();
  other.abi_version += 1;
  kst_handle inputs[] = {item, item};
  EXPECT_EQ(kst_expand(0, &other, inputs, 2, &out), KST_FAILED);
  other = *host.table();
  other.table_size -= 1;
  EXPECT_EQ(kst_expand(0, &other, inputs, 2, &out), KST_FAILED);
  EXPECT_EQ(kst_expand(7, host.table(), inputs, 2, &out), KST_FAILED);
  EXPECT_EQ(out, 0u);
}

TEST(Entry, WrongInputCountIsReportedByName) {
  kst::standalone::Host host;
  std::string error;
  kst_handle item = host.parse("pub struct S {}", error);
  auto expansion = host.expand(2, {item, item});
  EXPECT_FALSE(expansion.ok());
  EXPECT_EQ(expansion.failure(), "[CapabilityTrait] called with the wrong number of input streams");
}

// A failure after part of the output was built gives none of it: the user's
// function stands beside the error instead.
TEST(Entry, FailureDiscardsPartialOutput) {
  EXPECT_TRUE(kst::testing::expands_as(
      {"the argument fails after the function was read", "main", "", "async fn main() {}",
       kst::testing::failure(
           "No argument! Place function returned `Conf`", "",
           "#[allow(dead_code)] async fn amain() {} #[allow(dead_code)] fn main() {}")}));
}

}  // namespace
