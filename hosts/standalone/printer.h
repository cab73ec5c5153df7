// The display text of token trees, as rustc 1.95 prints them.
//
// rustc pretty-prints a token stream with Oppen's algorithm, breaking lines
// past 78 columns, and puts a space between two tokens when the first one was
// followed by white space (its spacing is Alone) and no rule below says
// otherwise. This printer follows both, with two additions, marked (+), that
// keep every print lexable back into the same tokens.
//
//   first token                 second token        printed       e.g.
//   --------------------------  ------------------  ------------  ----------------
//   spacing Joint/JointHidden   anything            no space      `->`, `f(x)`
//   a line doc comment          anything            line break    `/// a` `b`
//   `.`                         not punctuation     no space      `x.y`, `t.0`
//   `$`                         an identifier       no space      `$x`
//   not punctuation             `,` `;` `.`         no space      `a, b;`
//   an identifier, not reserved `!`                 no space      `m!`, `if ! x`
//   an identifier, not reserved `(...)`             no space      `f(x)`, `let (a)`
//     (or `fn`, `Self`, `pub`;  (raw ones alike)                  `pub(crate)`
//   `#`                         `[...]`             no space      `#[test]`
//   (+) an integer without      `.` with no         a space       `1 .2`, `t.0 .1`
//       suffix, a float `1.`    identifier after                  (rustc: `1.2`)
//   anything else, spaced       anything            a space       `a + b`
//
// A spacing comes from the source text within a group that was parsed; a
// stream that was built, or parsed and taken apart, spaces every token but a
// joint punct alone (so `a::b` in a group, `a :: b` at the top). A `{...}`
// group has a space (or a line break and an indent of four) inside its braces
// when its opening brace was spaced; other groups never do; groups without
// delimiters print their contents only. (+) A print that would begin with
// `#!` not followed by `[` (a shebang line, which the lexer skips) begins
// with a space. Lines are indented by at most kMaxIndent columns, where rustc
// indents without bound, so that a print stays linear in its tokens.
#ifndef KESTRELON_HOSTS_STANDALONE_PRINTER_H
#define KESTRELON_HOSTS_STANDALONE_PRINTER_H

#include <string>

#include "hosts/standalone/forest.h"

namespace kst::standalone {

constexpr long kMaxIndent = 256;

// Prints `count` nodes from `nodes`, whose groups' contents are in `forest`.
std::string print_nodes(const Node* nodes, size_t count, const Forest& forest);

// Whether rustc's printer puts a space between `first` and `second` when
// `first` is followed by white space.
bool space_between(const Node& first, const Node& second);

}  // namespace kst::standalone

#endif
