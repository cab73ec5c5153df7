#include "library/macros/shared/excerpt.h"

#include <gtest/gtest.h>

#include <string>

#include "hosts/standalone/host.h"

namespace {

// The tokens of a text, on a host of their own.
struct Parsed {
  std::string error;
  kst::standalone::Host host;
  kst::TokenStream stream;

  explicit Parsed(const std::string& text) : stream(host.table(), host.parse(text, error)) {}
  kst::TreeRun trees() const { return stream.trees(); }
};

std::string excerpt_of(const std::string& text) {
  Parsed parsed(text);
  return std::string(kst::excerpt(parsed.trees()).view());
}

TEST(Excerpt, PrintsTokensAsRustIsWritten) {
  struct Case {
    const char* source;
    const char* shown;
  };
  const Case cases[] = {
      {"fn(node: HandleUntyped, x: &'a u8) -> Vec<u8>",
       "fn(node: HandleUntyped, x: &'a u8) -> Vec<u8>"},
      {"for < 'a > fn ( & mut self ) -> Option < Vec < & 'a str > >",
       "for<'a> fn(&mut self) -> Option<Vec<&'a str>>"},
      {"pub(crate)", "pub(crate)"},
      {"std :: time :: Duration", "std::time::Duration"},
      {"<T as Trait>::f::<u8> f(x.0, y.z)", "<T as Trait>::f::<u8> f(x.0, y.z)"},
      {"-> ! { !(a) }", "-> ! { !(a) }"},
      {"*const u8", "*const u8"},
      {"#[doc = \"x\"] struct S;", "#[doc = \"x\"] struct S;"},
      {"m!(a) $x", "m!(a) $x"},
      {"(node: HandleUntyped, , u8)", "(node: HandleUntyped, , u8)"},
      {"{ a } {} [1; 2]", "{ a } {} [1; 2]"},
      {"if (a) { b }", "if (a) { b }"},
      {"'c' b\"bytes\" r#\"raw\"# 1.5f32", "'c' b\"bytes\" r#\"raw\"# 1.5f32"},
  };
  for (const Case& c : cases) EXPECT_EQ(excerpt_of(c.source), c.shown) << c.source;
}

// `a ⟦b, c⟧d`, ⟦...⟧ an invisible group: its contents print in its place.
TEST(Excerpt, PrintsAnInvisibleGroupAsItsContents) {
  Parsed parsed("a b, c d");
  kst::TreeRun trees = parsed.trees();
  kst::TokenStream inside = kst::TokenStream::empty(parsed.host.table());
  inside.push(kst::TreeRun(trees.host(), trees.data() + 1, 3));
  kst::TokenStream shown = kst::TokenStream::empty(parsed.host.table());
  shown.push(trees[0]);
  shown.push(kst::Group::make(kst::Delimiter::None, inside));
  shown.push(trees[4]);
  EXPECT_EQ(std::string(kst::excerpt(shown.trees()).view()), "a b, c d");
}

TEST(Excerpt, ShowsAHundredCharactersThenDots) {
  const std::string hundred(kst::kExcerptLength, 'x');
  EXPECT_EQ(excerpt_of(hundred), hundred);
  EXPECT_EQ(excerpt_of(hundred + "y"), hundred + "...");
  // Characters, not bytes: 100 `é` of two bytes each fit.
  std::string accents;
  for (size_t i = 0; i < kst::kExcerptLength; ++i) accents += "\xC3\xA9";
  EXPECT_EQ(std::string(kst::excerpt(kst::Text(accents)).view()), accents);
  EXPECT_EQ(std::string(kst::excerpt(kst::Text(accents + "\xC3\xA9")).view()), accents + "...");
  // A group deeper than a thread's stack would take a recursive printer
  // through, and a literal of 10 MB, show their beginning.
  const size_t depth = 100'000;
  EXPECT_EQ(excerpt_of(std::string(depth, '(') + std::string(depth, ')')),
            std::string(kst::kExcerptLength, '(') + "...");
  EXPECT_EQ(excerpt_of("\"" + std::string(10'000'000, 'x') + "\""),
            "\"" + std::string(kst::kExcerptLength - 1, 'x') + "...");
}

// The debug text of a copy of a group's first trees begins as the group's
// own does, for as far as an excerpt shows.
TEST(Excerpt, DebugTextOfAGroupIsItsOwnCut) {
  const std::string shapes[] = {
      "-",
      "(\"Hello\")",
      "()",
      "(a)",
      "(" + std::string(1000, '(') + std::string(1000, ')') + ")",
      "[" + std::string(3000, ',') + "]",
      "{ a (b [c {d}] e) f, g h i j k l m n o p q r s t u v w x y z }",
  };
  for (const std::string& shape : shapes) {
    Parsed parsed(shape);
    kst::TokenTree tree = parsed.trees()[0];
    EXPECT_EQ(std::string(kst::debug_excerpt(tree).view()),
              std::string(kst::excerpt(tree.debug()).view()))
        << shape;
  }
}

}  // namespace
