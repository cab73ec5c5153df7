// What `#[kestrelon::main(...)]` reads besides the function: the argument
// that makes the window, a title or a configuration function, and the
// options among the function's attributes.
#ifndef KESTRELON_LIBRARY_MACROS_MAIN_MAIN_ARGUMENTS_H
#define KESTRELON_LIBRARY_MACROS_MAIN_MAIN_ARGUMENTS_H

#include "library/macros/shared/function.h"

namespace kst {

// The window's constructor and its first argument, from the attribute's
// arguments: a title literal, or the path of a function that returns `Conf`.
struct Window {
  Ident constructor;
  TokenStream argument;
};

// The window that the attribute's arguments ask for.
Window parse_window_argument(const TokenStream& args);

// Reads one option attribute, `#[kestrelon(KEY = "VALUE")]`; gives the
// framework path when KEY is `crate_rename`.
Optional<TokenStream> read_option(Attribute& attribute);

}  // namespace kst

#endif
