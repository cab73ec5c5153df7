// The helpers with which the macros read their input and report what is
// wrong with it.

#include "library/macros/shared/reading.h"

#include "library/macros/shared/excerpt.h"

namespace kst {

// Ends the expansion by throwing, so no caller needs to pass an error back. The `true` marks the
// failure generic, which makes the registry's `report` put the macro's prefix before the message;
// `fail_exactly` passes `false` and gets no prefix.
void fail(String message, Span span) { throw Failure{move(message), true, span}; }
void fail_exactly(String message, Span span) { throw Failure{move(message), false, span}; }
void fail(std::initializer_list<Text> parts, Span span) { fail(joined(parts), span); }
void fail_exactly(std::initializer_list<Text> parts, Span span) {
  fail_exactly(joined(parts), span);
}

String Expectation::text() const {
  // The middle piece is a name or a token's text.
  return String(first_).append(excerpt(second_).view()).append(third_);
}

void fail_expected(const Expectation& what, const Optional<TokenTree>& found, Span end) {
  // `fail` does not return, so `found` holds a token in the line after this one.
  if (!found) fail({"unexpected end of input, expected ", what.text()}, end);
  fail({"expected ", what.text(), ", found `", excerpt(*found).view(), "`"}, found->span());
}

TokenTree take(Cursor& cursor, const Expectation& what) {
  auto tree = cursor.next();
  if (!tree) fail_expected(what, tree, cursor.end_span());
  return *tree;
}

Group take_group(Cursor& cursor, const Expectation& what) {
  auto group = next_group(cursor);
  // `next_group` leaves the cursor where it was when it gives nothing, so `peek` still shows the
  // token at fault.
  if (!group) fail_expected(what, cursor.peek(), cursor.end_span());
  return *group;
}

void expect_word(const TokenTree& tree, Text word) {
  // The tree always fills the optional, so the call-site span is only there to complete the call.
  if (text_of(tree) != word) fail_expected({"`", word, "`"}, tree, Span::call_site());
}

TokenTree take_word(Cursor& cursor, Text word) {
  TokenTree tree = take(cursor, {"`", word, "`"});
  expect_word(tree, word);
  return tree;
}

TokenTree take_ident(Cursor& cursor, const Expectation& what, const char* not_an_identifier) {
  TokenTree tree = take(cursor, what);
  if (!tree.is_ident()) fail_exactly(not_an_identifier, tree.span());
  return tree;
}

bool is_word(const TokenTree& tree, Text word) { return tree.is_ident() && text_of(tree) == word; }
bool is_word(const Optional<TokenTree>& tree, Text word) { return tree && is_word(*tree, word); }

Text unraw(Text identifier) {
  return identifier.substr(0, 2) == "r#" ? identifier.substr(2) : identifier;
}

TokenTree through_invisible(const TokenTree& tree) {
  TokenTree inner = tree;
  while (inner.is_group() && inner.as_group()->is_invisible()) {
    TreeRun trees = inner.as_group()->trees();
    // An empty group, or one with several trees, has no single tree to stand for it and stays a
    // group: `⟦⟦x⟧⟧` gives `x`, but `⟦x y⟧` is returned whole.
    if (trees.size() != 1) break;
    inner = trees[0];
  }
  return inner;
}

Optional<Group> next_group(Cursor& cursor) {
  auto tree = cursor.peek();
  if (!tree || !tree->is_group()) return none;
  cursor.next();
  return tree->as_group();
}

Optional<String> next_literal_text(Cursor& cursor) {
  auto tree = cursor.peek();
  if (!tree || !tree->is_literal()) return none;
  Text literal = text_of(*tree);
  if (!literal.empty() && literal.front() == '"') {
    // The first character is the opening quote; the last is the closing quote
    // or the end of a suffix, which may take several bytes: it goes whole.
    size_t last = literal.size() - 1;
    while (last > 0 && (static_cast<unsigned char>(literal[last]) & 0xC0) == 0x80) --last;
    // For `"test"`, `last` is 5 and the four characters from index 1 remain. For `""`, `last` is 1
    // and the text is empty; the test also keeps `last - 1` from wrapping when `last` is 0.
    literal = last > 1 ? literal.substr(1, last - 1) : Text();
  }
  cursor.next();
  return String(literal);
}

Ident replacement_ident(Text text, const TokenTree& original) {
  try {
    return Ident::make(original.host(), text, original.span());
  } catch (const LexError&) {
    // Turned into a `Failure` here so that the error lands on the user's name; a `LexError` that
    // reached `kst_expand` would be reported at the call site.
    fail({"`", excerpt(text).view(), "` is not a valid identifier"}, original.span());
  }
}

}  // namespace kst
