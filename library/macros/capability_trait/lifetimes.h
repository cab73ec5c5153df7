// The types of a field as its methods write them: their lifetimes counted as
// elision counts them, elided ones written out for a method whose elision
// differs from that of the field's function pointer, and `Self`, which means
// the struct in the field but the implementing type in a trait, written as
// the struct's name.
#ifndef KESTRELON_LIBRARY_MACROS_CAPABILITY_TRAIT_LIFETIMES_H
#define KESTRELON_LIBRARY_MACROS_CAPABILITY_TRAIT_LIFETIMES_H

#include <cstddef>

#include "library/tokens/token.h"

namespace kst {

// The lifetimes of types as elision counts them.
struct Lifetimes {
  size_t elided = 0;               // `&` without a lifetime, and `'_`
  size_t named = 0;                // `'a`, `'static`
  Optional<TreeList> first_named;  // the first named one, `'` and its name
};

// Counts the lifetimes of `type`, at any depth but in scopes of their own,
// into `count`. Walks the groups with a stack of its own, as a type may nest
// deeper than the stack of a thread would take.
void count_lifetimes(TreeRun type, Lifetimes& count);

// Copies a type to `out`, with every elided lifetime outside scopes of their
// own written as `lifetime` when one is given, and every `Self`, at any
// depth, as `self_type`; gives whether anything changed, and adds the elided
// lifetimes outside scopes of their own to `elided`, as count_lifetimes
// counts them: a type copied anyway needs no count of its own, which would
// open its groups a second time. The parser reads an invisible group that
// the macro gives back as if it were not there, so one after `&` or `*const`
// whose type has bounds, `&$t` for `dyn A + B`, is made a parenthesised
// group, which keeps its meaning. Walks the groups with a stack of its own,
// as count_lifetimes does.
bool copy_type(TreeRun type, const TreeList* lifetime, const TokenTree& self_type, TreeList& out,
               size_t& elided);

}  // namespace kst

#endif
