// The library's shared pieces: the expansion failure, the three macro
// functions and the reading helpers they share.
#ifndef KESTRELON_LIBRARY_MACROS_SHARED_LIB_H
#define KESTRELON_LIBRARY_MACROS_SHARED_LIB_H

#include "library/tokens/token.h"

namespace kst {

// How a failed check ends an expansion: thrown by the helpers below, caught
// once, by the expansion entry, which hands the message to the host.
struct Failure {
  String message;
  // A generic failure's message is shown after the macro's bracketed name
  // ("[kestrelon::main] expected `main`, found `start`"); a macro's own fixed
  // message is shown exactly as written.
  bool generic;
  // Where the host reports it: the token at fault, or the macro's use site.
  Span span;
};

// Several failures, and the output made of what read well: thrown by a macro
// that reads on past a mistake (the derive, field by field), so that each
// mistake gets its error and the rest of the output still stands.
struct Failures {
  List<Failure> failures;
  kst_handle output;
};

// Ends the expansion with a generic failure at `span`; the entry puts the
// macro's name first.
[[noreturn]] void fail(String message, Span span);
// Ends the expansion with a macro's own message, shown exactly as given.
[[noreturn]] void fail_exactly(String message, Span span);
// The same, with the message made of `parts`: one call where a chain of `+`
// would build a text at each step.
[[noreturn]] void fail(std::initializer_list<Text> parts, Span span);
[[noreturn]] void fail_exactly(std::initializer_list<Text> parts, Span span);

// What a message shows of a token: at most kExcerptLength characters of its
// text, then `...`, so that a message stays small however large the token is.
constexpr size_t kExcerptLength = 100;
String excerpt(Text text);
// The text of trees as Rust is written (`fn(x: &u8) -> Vec<u8>`), printed
// here with a stack of our own, up to the excerpt's end: never the host's
// print of a whole group, which takes time, memory and stack that grow with
// the group (a host's printer recurses into every group).
String excerpt(TreeRun trees);
String excerpt(const TokenTree& tree);
// The host's debug text of a tree (`Punct { ch: '-', ... }`), cut as an
// excerpt is; a group's is that of a copy of its first trees only.
String debug_excerpt(const TokenTree& tree);
// The host's display text of an identifier, punct or literal; a group's is
// empty, as a group is only ever shown in an excerpt.
Text text_of(const TokenTree& tree);

// The three macro functions, each called only by its expansion entry.
TokenStream main(TokenStream args, TokenStream item);
TokenStream test(TokenStream args, TokenStream item);
TokenStream capability_trait_macro(TokenStream item);

// What each macro gives in place of its item when it fails: the user's code,
// in a form that adds no error of its own, so that the failure's error stays
// the only one and an editor keeps analysing the user's code. Each may throw;
// the entry then gives nothing.
TokenStream main_after_failure(TokenStream item);
TokenStream test_after_failure(TokenStream item);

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
bool is_word(const Optional<TokenTree>& tree, Text word);
// The tree as a reader sees it: an invisible group with one tree inside is
// that tree, however deep.
TokenTree through_invisible(const TokenTree& tree);

// Tracks the angle brackets of a token sequence: `<` opens, `>` closes but
// for the `>` of `->`.
class Angles {
 public:
  void see(const TokenTree& tree) {
    bool minus = false;
    if (auto punct = tree.as_punct()) {
      char32_t ch = punct->as_char();
      if (ch == '<') ++depth_;
      if (ch == '>' && !after_minus_) --depth_;
      minus = ch == '-';
    }
    after_minus_ = minus;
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
