// The parameters of a field's function pointer, as the methods of the trait
// and of its implementation take them: split at top-level commas, the node
// handle first, the unnamed ones named, and an elided lifetime named where
// the method's elision would tie it elsewhere.
#ifndef KESTRELON_SRC_PARAMETERS_H
#define KESTRELON_SRC_PARAMETERS_H

#include "../host/token.h"

namespace kst {

// Takes the trees, as written, up to the next comma outside angle brackets,
// and the comma; gives them without the comma.
TreeList take_until_comma(Cursor& cursor, const kst_host* host);

// The parameter lists of a field's methods.
struct Parameters {
  TreeList parameters;             // `, name: Type, ...` after `&self`
  TreeList arguments;              // `, name, ...` after the node in the forwarding call
  TreeList generics;               // `<'a>`, when the method names a lifetime
  Optional<TreeList> return_type;  // the field's, where it had to change
};

// Reads the parameter list `group` of the field `field`, whose return type
// is `return_type`; `parts` are the template's `,` `:` `<` `'` `a` `>`.
Parameters read_parameters(const Group& group, const TokenTree& field, const TreeList& return_type,
                           TreeRun parts);

}  // namespace kst

#endif
