// The three macros, as the registry calls them.
#ifndef KESTRELON_LIBRARY_MACROS_SHARED_MACROS_H
#define KESTRELON_LIBRARY_MACROS_SHARED_MACROS_H

#include "library/tokens/token.h"

namespace kst {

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

}  // namespace kst

#endif
