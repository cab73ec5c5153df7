#include "library/macros/shared/reading.h"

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

TEST(Cursor, ShowsTheTreesAsWrittenARunAtATime) {
  Invisible input;
  kst::Cursor cursor = input.stream.cursor();
  cursor.next();
  // A group looked into but not taken from is shown whole, with what follows.
  EXPECT_EQ(cursor.peek()->to_string(), "b");
  EXPECT_EQ(cursor.peek_trees().size(), 3u);

  // Once `b` is taken, the run ends with the group it was in: `⟦c⟧`.
  cursor.next();
  kst::TreeRun inside = cursor.peek_trees();
  ASSERT_EQ(inside.size(), 1u);
  EXPECT_TRUE(inside[0].as_group()->is_invisible());
  cursor.skip_trees(1);

  // Then the trees after the group: `⟦⟧ d`.
  kst::TreeRun after = cursor.peek_trees();
  ASSERT_EQ(after.size(), 2u);
  EXPECT_EQ(after[1].to_string(), "d");
  cursor.skip_trees(2);
  EXPECT_TRUE(cursor.peek_trees().empty());
  EXPECT_TRUE(cursor.at_end());
}

}  // namespace
