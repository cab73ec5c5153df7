// Expands every use of the library's macros in a Rust source file, in place,
// on the standalone host: what `kestrelon-expand FILE` prints.
//
// A use is an outer attribute `#[kestrelon::main...]` or `#[kestrelon::test...]`
// (`::kestrelon::...` too) on the item that follows it, or `CapabilityTrait`
// (any path ending in it) inside a `#[derive(...)]` on a struct. Each macro
// sees its input as rustc gives it: an attribute gets the item with every
// other attribute, before and after it; the derive gets the struct without its
// `#[derive(...)]` attributes. An attribute's output replaces the item; the
// derive's follows the struct, which stays, without `CapabilityTrait` in its
// derive list.
//
// Uses are expanded from the last item of the file to the first, so a use
// inside the body of another is expanded before the outer one, and the text
// before the use being expanded is always the file as written: a failure is
// reported at the position rustc reports it. Uses inside macro invocations
// (`m!(...)`, `macro_rules!` bodies) are not items yet and stay as written;
// `cfg` is not evaluated.
//
// The output keeps the file as written outside the expanded items. Inside
// them, the user's tokens that the macro copies at the end of its output (an
// attribute's function from its parameter list on) and the user's attributes
// that it keeps are printed as written; the generated code is printed by the
// standalone printer, one item or attribute a line, indented as the item was.
#ifndef KESTRELON_TOOLS_EXPAND_IN_PLACE_H
#define KESTRELON_TOOLS_EXPAND_IN_PLACE_H

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kst::expand {

// A failure at a position of the file.
struct Failure {
  std::string position;  // "LINE:COLUMN", both from 1, the column in characters
  std::string message;
};

struct FileExpansion {
  // The whole file with every use expanded; meaningful only without failures.
  std::string text;
  // The file is not valid Rust tokens; nothing was expanded.
  std::optional<Failure> lex_error;
  // The failures of the uses whose macros failed, in the order of the file:
  // each with its message and where rustc reports it: the token at fault, or
  // the use's attribute (a derive: its path inside `derive(...)`).
  std::vector<Failure> failures;
};

FileExpansion expand_file(std::string_view source);

}  // namespace kst::expand

#endif
