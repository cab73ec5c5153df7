// The library's shared pieces: the expansion failure, the three macro
// functions, the cursor helpers they share and the template formatter.
#ifndef KESTRELON_SRC_LIB_H
#define KESTRELON_SRC_LIB_H

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "../host/token.h"

namespace kst {

// How a failed check ends an expansion: thrown by the helpers below, caught
// once, by the expansion entry, which hands the message to the host.
struct Failure {
  std::string message;
  // A generic failure's message is shown after the macro's bracketed name
  // ("[kestrelon::main] expected `main`, found `start`"); a macro's own fixed
  // message is shown exactly as written.
  bool generic;
};

// Ends the expansion with a generic failure; the entry puts the macro's name first.
[[noreturn]] void fail(std::string message);
// Ends the expansion with a macro's own message, shown exactly as given.
[[noreturn]] void fail_exactly(std::string message);

// The three macro functions, each called only by its expansion entry.
TokenStream main(TokenStream args, TokenStream item);
TokenStream test(TokenStream args, TokenStream item);
TokenStream capability_trait_macro(TokenStream item);

// What a check expected, for its failure message: a text, or three pieces
// ("the parameter list of `", name, "`") joined only when the check fails, so
// that a check that passes builds no text. The pieces must outlive the call.
class Expected {
 public:
  // Implicit, as most expectations are literals.
  Expected(const char* text) : first_(text) {}
  Expected(std::string_view first, std::string_view second, std::string_view third)
      : first_(first), second_(second), third_(third) {}
  std::string text() const;

 private:
  std::string_view first_, second_, third_;
};

// Fails with "expected WHAT, found `TEXT`", or at the end of the input with
// "unexpected end of input, expected WHAT".
[[noreturn]] void fail_expected(const Expected& what, const std::optional<TokenTree>& found);
// Takes the next tree; fails at the end of the input.
TokenTree take(Cursor& cursor, const Expected& what);
// Takes the next tree, which must be a group; fails otherwise.
Group take_group(Cursor& cursor, const Expected& what);
// Fails unless the tree's display text is `word`.
void expect_word(const TokenTree& tree, std::string_view word);
// Takes the next tree, whose display text must be `word`.
TokenTree take_word(Cursor& cursor, std::string_view word);
// Takes the next tree, which must be an identifier: a tree of another kind
// fails with the macro's own message `not_an_identifier`.
TokenTree take_ident(Cursor& cursor, const Expected& what, const char* not_an_identifier);
// Whether the tree is the punctuation character `ch`.
bool is_punct(const TokenTree& tree, char ch);

// Takes the next tree only when it is a group, of any delimiter; otherwise
// takes nothing and gives nothing.
std::optional<Group> next_group(Cursor& cursor);
// Takes the next tree only when it is a literal and gives its display text,
// without its first and last character when it begins with a double quote.
// Nothing is unescaped. Otherwise takes nothing and gives nothing.
std::optional<std::string> next_literal_text(Cursor& cursor);

// The tokens of generated source text; a text that does not lex fails the
// expansion with the lexer's message.
TokenStream parse_generated(const kst_host* host, std::string_view text);
// A new identifier that takes the place of `original`, carrying its span; a
// text that is not an identifier fails the expansion.
Ident replacement_ident(std::string_view text, const TokenTree& original);

// Fills a template: `{}` is the next argument, `{N}` argument N, `{{` and `}}`
// single braces. The templates are the library's own, so a placeholder
// without an argument is a programming error and throws std::logic_error.
std::string format(std::string_view pattern, std::initializer_list<std::string_view> args);
// format, appending to `out`.
void append_format(std::string& out, std::string_view pattern,
                   std::initializer_list<std::string_view> args);

}  // namespace kst

#endif
