#include "library/support/small.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace kst {
namespace {

TEST(Text, SlicesAndSearchesWithinItsBounds) {
  Text text("a::b::c");
  EXPECT_EQ(text.substr(3), "b::c");
  EXPECT_EQ(text.substr(3, 1), "b");
  EXPECT_EQ(text.substr(7), "");
  EXPECT_EQ(text.substr(99, 2), "");  // past the end: nothing, not a fault
  EXPECT_EQ(text.find(':'), 1u);
  EXPECT_EQ(text.find(':', 3), 4u);
  EXPECT_EQ(text.find(':', 99), Text::npos);
  EXPECT_EQ(text.find("::c"), 4u);
  EXPECT_EQ(text.find("c::"), Text::npos);  // would run past the end
  EXPECT_EQ(text.find(""), 0u);
  EXPECT_EQ(text.find("", 7), 7u);
  EXPECT_EQ(text.find("", 8), Text::npos);
  EXPECT_EQ(text.find_first_of("bc", 2), 3u);
  EXPECT_EQ(Text().find('a'), Text::npos);

  // An embedded NUL is a character like any other.
  Text with_nul("a\0b", 3);
  EXPECT_EQ(with_nul.find('b'), 2u);
  EXPECT_NE(with_nul, Text("a"));
}

// Code written against the standard library mixes the two freely: each
// converts to the other, and comparisons in either order are not ambiguous.
TEST(Text, StandsBesideTheStandardTexts) {
  std::string owned = "window";
  std::string_view view = owned;
  Text text = owned;
  EXPECT_TRUE(text == view && view == text && text == owned && owned == text);
  EXPECT_TRUE(text != "door" && std::string_view("door") != text);

  std::string copy = text;
  std::string_view seen = text;
  copy += text;
  EXPECT_EQ(copy, "windowwindow");
  EXPECT_EQ(seen.data(), owned.data());

  String string("win");
  string += "dow";
  EXPECT_TRUE(string == text && text == string);
}

// Counts the values alive, so that a copy or destruction too many or too few
// shows.
struct Counted {
  static int alive;
  String name;
  explicit Counted(Text text) : name(text) { ++alive; }
  Counted(const Counted& other) : name(other.name) { ++alive; }
  Counted(Counted&& other) noexcept : name(move(other.name)) { ++alive; }
  Counted& operator=(const Counted&) = default;
  ~Counted() { --alive; }
};
int Counted::alive = 0;

TEST(Optional, CopiesMovesAndDestroysItsValueOnce) {
  {
    Optional<Counted> empty;
    EXPECT_FALSE(empty.has_value());
    Optional<Counted> one = Counted("one");
    EXPECT_EQ(Counted::alive, 1);
    Optional<Counted> copy = one;
    Optional<Counted> moved = move(copy);
    EXPECT_EQ(Counted::alive, 3);  // a moved-from value stays until its end
    EXPECT_EQ(moved->name, "one");

    moved = empty;  // the value goes
    EXPECT_FALSE(moved);
    EXPECT_EQ(Counted::alive, 2);
    Optional<Counted>& same = one;
    one = same;  // a copy onto itself keeps it
    EXPECT_EQ(one->name, "one");
    empty.emplace("two");
    empty.emplace("three");  // replaces, destroying the last
    EXPECT_EQ((*empty).name, "three");
    EXPECT_EQ(Counted::alive, 3);
    empty = none;
    EXPECT_EQ(Counted::alive, 2);
  }
  EXPECT_EQ(Counted::alive, 0);
}

TEST(Optional, OfPlainValuesCopiesAsBytes) {
  static_assert(__is_trivially_copyable(Optional<Text>),
                "a plain value's Optional copies as bytes");
  Optional<Text> text;
  Optional<Text> copy = text;
  EXPECT_FALSE(copy);
  text = Text("x");
  copy = text;
  EXPECT_EQ(*copy, "x");
}

TEST(List, MovesValuesThatOwnMemoryWhenItGrows) {
  {
    List<Counted> list;
    for (size_t i = 0; i < 100; ++i) list.emplace_back(String().append_number(i));
    // Each copies a value of the list itself, across the buffer's growths.
    for (size_t i = 0; i < 100; ++i) list.push_back(list[i]);
    EXPECT_EQ(Counted::alive, 200);
    for (size_t i = 0; i < 100; ++i) ASSERT_EQ(list[100 + i].name, list[i].name);
    List<Counted> copy = list;
    EXPECT_EQ(copy[199].name, "99");
    list.pop_back();
    EXPECT_EQ(Counted::alive, 399);
  }
  EXPECT_EQ(Counted::alive, 0);
}

// Each precondition that small.h checks, broken: the check names itself and
// ends the process, where without it the access would read or write outside
// the value.
TEST(SmallDeathTest, BrokenPreconditionsAbortNamingTheCheck) {
#ifndef KST_ASSERTIONS
  GTEST_SKIP() << "built without KST_ASSERTIONS";
#endif
  struct Case {
    const char* check;  // as the message shows it, in an extended regular expression
    void (*breaks)();
  };
  static const Case kCases[] = {
      {"data != nullptr \\|\\| size == 0", [] { Text(nullptr, 1); }},
      {"text != nullptr", [] { Text(static_cast<const char*>(nullptr)); }},
      {"index < size_", [] { (void)Text("ab")[2]; }},
      {"size_ > 0", [] { (void)Text().front(); }},
      {"count <= size_", [] { Text("ab").remove_prefix(3); }},
      {"count <= size_", [] { Text("ab").remove_suffix(3); }},
      {"index < size_", [] { (void)List<int>()[0]; }},
      {"size_ > 0", [] { (void)List<int>().front(); }},
      {"size_ > 0", [] { (void)List<int>().back(); }},
      {"size_ > 0", [] { List<String>().pop_back(); }},
      {"count <= kMaxSize", [] { List<int>().reserve(PTRDIFF_MAX); }},
      {"values != nullptr", [] { List<char>().append(nullptr, 1); }},
      {"count <= kMaxSize - size_",
       [] {
         List<char> list{'a'};
         list.append(list.data(), static_cast<size_t>(-1));
       }},
  };
  for (const Case& c : kCases) {
    EXPECT_DEATH(c.breaks(), std::string("small\\.h:[0-9]+: check failed: .*") + c.check);
  }
}

}  // namespace
}  // namespace kst
