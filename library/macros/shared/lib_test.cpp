#include "library/macros/shared/lib.h"

#include <gtest/gtest.h>

#include "hosts/standalone/dump.h"
#include "tests/harness/harness.h"

namespace {

// The cursor helpers on the first tree of `text`: what they give, and what the
// cursor shows next.
struct HelperCase {
  const char* text;
  const char* gives;      // display text of what is given, or nullptr for nothing
  const char* then_peek;  // display text of the next tree afterwards, or nullptr for the end
};

template <typename Helper>
void check_helper(const HelperCase& c, Helper helper) {
  kst::standalone::Host host;
  std::string error;
  kst_handle stream = host.parse(c.text, error);
  ASSERT_NE(stream, 0u) << error;
  kst::Cursor cursor = kst::TokenStream(host.table(), stream).cursor();
  std::optional<std::string> given = helper(cursor);
  if (c.gives) {
    EXPECT_EQ(given, std::optional<std::string>(c.gives)) << c.text;
  } else {
    EXPECT_EQ(given, std::nullopt) << c.text;
  }
  auto next = cursor.peek();
  if (c.then_peek) {
    ASSERT_TRUE(next) << c.text;
    EXPECT_EQ(next->to_string(), c.then_peek) << c.text;
  } else {
    EXPECT_FALSE(next) << c.text;
  }
}

TEST(CursorHelpers, NextGroup) {
  const HelperCase cases[] = {
      {"", nullptr, nullptr},          {"#[attr]", nullptr, "#"}, {"x", nullptr, "x"},
      {"\"lit\"", nullptr, "\"lit\""}, {"[a] x", "[a]", "x"},     {"(a) x", "(a)", "x"},
      {"{a} x", "{ a }", "x"},
  };
  for (const HelperCase& c : cases) {
    check_helper(c, [](kst::Cursor& cursor) -> std::optional<std::string> {
      auto group = kst::next_group(cursor);
      if (!group) return std::nullopt;
      return std::string(group->to_string());
    });
  }
}

TEST(CursorHelpers, NextLiteralText) {
  const HelperCase cases[] = {
      {"\"test\" x", "test", "x"},
      {"\"\"", "", nullptr},
      {R"("say \"hi\"")", R"(say \"hi\")", nullptr},
      {"r\"raw\"", "r\"raw\"", nullptr},
      {"b\"bytes\"", "b\"bytes\"", nullptr},
      {"'c'", "'c'", nullptr},
      {"42u8", "42u8", nullptr},
      {"\"suffixed\"x", "suffixed\"", nullptr},
      {"\"suffixed\"\xC3\xA9", "suffixed\"", nullptr},  // the last character goes whole
      {"ident", nullptr, "ident"},
      {"(\"in a group\")", nullptr, "(\"in a group\")"},
      {"", nullptr, nullptr},
  };
  for (const HelperCase& c : cases) {
    check_helper(c, [](kst::Cursor& cursor) -> std::optional<std::string> {
      auto text = kst::next_literal_text(cursor);
      if (!text) return std::nullopt;
      return std::string(text->view());
    });
  }
}

// `a ⟦b ⟦c⟧⟧ ⟦⟧ d`, where ⟦...⟧ is an invisible group, as a declarative
// macro hands over its fragments.
struct Invisible {
  kst::standalone::Host host;
  kst::TokenStream stream = kst::TokenStream::empty(host.table());

  Invisible() {
    std::string error;
    kst::TreeRun letters = kst::TokenStream(host.table(), host.parse("a b c d", error)).trees();
    auto invisible = [&](std::initializer_list<kst::TokenTree> trees) {
      kst::TokenStream inside = kst::TokenStream::empty(host.table());
      for (const kst::TokenTree& tree : trees) inside.push(tree);
      return kst::Group::make(kst::Delimiter::None, inside);
    };
    stream.push(letters[0]);
    stream.push(invisible({letters[1], invisible({letters[2]})}));
    stream.push(invisible({}));
    stream.push(letters[3]);
  }
};

std::string dump(const kst::TokenStream& stream) {
  return kst::standalone::canonical_dump(stream.host(), stream.handle());
}

TEST(Cursor, ReadsThroughInvisibleGroupsAndCopiesThemWhole) {
  Invisible input;
  kst::Cursor reading = input.stream.cursor();
  std::string read;
  while (auto token = reading.next()) read += std::string(token->to_string()) + " ";
  EXPECT_EQ(read, "a b c d ");

  // A group looked into but not taken from stays whole.
  kst::Cursor copying = input.stream.cursor();
  copying.next();
  EXPECT_EQ(copying.peek()->to_string(), "b");
  EXPECT_TRUE(copying.peek_tree()->as_group()->is_invisible());
  kst::TokenStream rest = kst::TokenStream::empty(input.host.table());
  copying.take_rest(rest);
  EXPECT_EQ(dump(rest), "group none\n  ident b\n  group none\n    ident c\ngroup none\nident d\n");

  // Once a token inside has been taken, the rest of the group is copied, and
  // what follows it.
  kst::Cursor inside = input.stream.cursor();
  inside.next();
  inside.next();
  rest = kst::TokenStream::empty(input.host.table());
  inside.take_rest(rest);
  EXPECT_EQ(dump(rest), "group none\n  ident c\ngroup none\nident d\n");
  EXPECT_TRUE(inside.at_end());
}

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
