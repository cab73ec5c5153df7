// The helpers with which the macros read their input and report what is
// wrong with it.
#ifndef KESTRELON_LIBRARY_MACROS_SHARED_READING_H
#define KESTRELON_LIBRARY_MACROS_SHARED_READING_H

#include "library/macros/shared/failure.h"
#include "library/tokens/token.h"

namespace kst {

// What a check expected, for its failure message: a text, or three pieces
// ("the parameter list of `", name, "`") joined only when the check fails, so
// that a check that passes builds no text; the middle one, a name or a
// token's text, is shown as an excerpt. The pieces must outlive the call.
class Expectation {
 public:
  // Implicit, as most expectations are literals.
  Expectation(const char* text) : first_(text) {}
  Expectation(Text first, Text second, Text third)
      : first_(first), second_(second), third_(third) {}
  String text() const;

 private:
  Text first_, second_, third_;
};

// Fails with "expected WHAT, found `TEXT`" at the token found, or with
// "unexpected end of input, expected WHAT" at `end`.
[[noreturn]] void fail_expected(const Expectation& what, const Optional<TokenTree>& found,
                                Span end);
// Takes the next token; fails at the end of the input.
TokenTree take(Cursor& cursor, const Expectation& what);
// Takes the next token, which must be a group; fails otherwise.
Group take_group(Cursor& cursor, const Expectation& what);
// Fails unless the token's display text is `word`.
void expect_word(const TokenTree& tree, Text word);
// Takes the next token, whose display text must be `word`.
TokenTree take_word(Cursor& cursor, Text word);
// Takes the next token, which must be an identifier: a token of another kind
// fails with the macro's own message `not_an_identifier`.
TokenTree take_ident(Cursor& cursor, const Expectation& what, const char* not_an_identifier);
// An identifier's name without the `r#` of a raw one: `r#type` and `type`
// name the same field, parameter or item.
Text unraw(Text identifier);
// Whether the token is the identifier `word`.
bool is_word(const TokenTree& tree, Text word);
bool is_word(const Optional<TokenTree>& tree, Text word);
// The tree as a reader sees it: an invisible group with one tree inside is
// that tree, however deep.
TokenTree through_invisible(const TokenTree& tree);

// Tracks the angle brackets of a token sequence: `<` opens, `>` closes but
// for the `>` of `->`.
class Angles {
 public:
  void see(const TokenTree& tree) {
    if (tree.is_punct('<')) ++depth_;
    if (tree.is_punct('>') && !after_minus_) --depth_;
    after_minus_ = tree.is_punct('-');
  }
  long depth() const { return depth_; }

 private:
  long depth_ = 0;
  bool after_minus_ = false;
};

// Takes the next token only when it is a group, of any delimiter, looking
// through invisible groups; otherwise takes nothing and gives nothing.
Optional<Group> next_group(Cursor& cursor);
// Takes the next token only when it is a literal and gives its display text,
// without its first and last character when it begins with a double quote.
// Nothing is unescaped. Otherwise takes nothing and gives nothing.
Optional<String> next_literal_text(Cursor& cursor);

// A new identifier made from `original`, a name of the user's, at its place:
// an error about it points there, while the compiler's lints take it for the
// macro's own (see ident_new), so that a lint that the user's name draws is
// not drawn again. A text that is not an identifier fails the expansion.
Ident replacement_ident(Text text, const TokenTree& original);

}  // namespace kst

#endif
