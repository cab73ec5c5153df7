// Expands every use of the library's macros in a Rust source file, in place,
// on the standalone host: what `kestrelon-expand FILE` prints.
//
// A use is an outer attribute that names `main` or `test` of the framework,
// on the item that follows it, or a name of `CapabilityTrait` inside a
// `#[derive(...)]` on a struct, as rustc resolves the names: through the
// crate (`kestrelon::main`, `::kestrelon::main`, or a name given to the crate
// by `use` or `extern crate`), or through what `use` brings in scope (`use
// kestrelon::main;`, `{main as entry}`, `*`, `use super::*`, and
// `#[macro_use] extern crate kestrelon`); a derive also by any path that ends
// in `CapabilityTrait`. Each macro sees its input as rustc gives it: an
// attribute gets the item with every other attribute, before and after it;
// the derive gets the struct without its `#[derive(...)]` attributes. An
// attribute's output replaces the item; the derive's follows the struct,
// which stays, without `CapabilityTrait` in its derive list. A key-value
// attribute (`#[kestrelon::main = "x"]`) is reported, as rustc reports it, and
// its macro gets the tokens after `=`.
//
// As rustc does, a use is expanded before the uses inside its item, which
// its macro sees as written: the output of an expansion is read for uses in
// turn (those inside the item, an attribute after the one expanded, another
// derive, an attribute that the output carries), and so is what a failed
// macro leaves in the item's place. A failure is reported where rustc
// reports it, whatever text the expansions before it wrote: at the user's
// token at fault, or at the use's attribute for the macro's own tokens, in
// the order of rustc's expansion, each once. rustc's own failures that come
// of the macros' names are reported too: an option `#[kestrelon(...)]` that
// no main reads first, `#[main]` and `derive(CapabilityTrait)` that no import
// gives, and a `#[test]` that both the prelude and a `*` import give. Uses
// inside macro invocations (`m!(...)`, `macro_rules!` bodies) are not items
// yet and stay as written; `cfg` is not evaluated, and a use or an option
// inside `cfg_attr(...)` stays as written, with a note.
//
// The output keeps the file as written outside the expanded items. Inside
// them, the user's tokens that the macro copies at the end of an item of its
// output (an attribute's function from its parameter list on) and the user's
// attributes that it keeps are printed as written; the generated code is
// printed by the standalone printer, one item or attribute a line, indented
// as the item was.
#ifndef KESTRELON_TOOLS_EXPAND_IN_PLACE_H
#define KESTRELON_TOOLS_EXPAND_IN_PLACE_H

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kst::expand {

// A message at a position of the file: a failure, or a note.
struct Message {
  std::string position;  // "LINE:COLUMN", both from 1, the column in characters
  std::string message;
};

struct FileExpansion {
  // The whole file with every use expanded; meaningful only without failures.
  std::string text;
  // The file is not valid Rust tokens; nothing was expanded.
  std::optional<Message> lex_error;
  // The failures, in the order in which rustc reports them, each with its
  // message and where rustc reports it: the macros' own (at the token at
  // fault, or the use's attribute; a derive: its path inside `derive(...)`),
  // and those of rustc's that come of the macros' names and attributes.
  std::vector<Message> failures;
  // What the expansion leaves as written where rustc may expand it: the
  // uses and options inside `cfg_attr(...)`, in the order of the file.
  std::vector<Message> notes;
};

FileExpansion expand_file(std::string_view source);

}  // namespace kst::expand

#endif
