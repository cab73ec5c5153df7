// How an expansion fails: the failure that a check throws and the entry
// reports.
#ifndef KESTRELON_LIBRARY_MACROS_SHARED_FAILURE_H
#define KESTRELON_LIBRARY_MACROS_SHARED_FAILURE_H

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

}  // namespace kst

#endif
