// The parameters of a field's function pointer, as the methods of the trait
// and of its implementation take them: split at top-level commas, the node
// handle first, the unnamed and repeated ones named anew, an elided lifetime
// named where the method's elision would tie it elsewhere, and `Self` written
// as the struct's name. The names made never clash with the field's own.
#ifndef KESTRELON_LIBRARY_MACROS_CAPABILITY_TRAIT_PARAMETERS_H
#define KESTRELON_LIBRARY_MACROS_CAPABILITY_TRAIT_PARAMETERS_H

#include "library/tokens/token.h"

namespace kst {

// Takes the trees, as written, up to the next comma outside angle brackets,
// and the comma; gives them without the comma.
TreeList take_until_comma(Cursor& cursor, const kst_host* host);

// A set of texts that it does not own, which must outlive it (the host's
// texts, of the arena): the names of a field, or of a struct's fields, which
// may be many.
class TextSet {
 public:
  // Adds `text`; gives whether it was not there yet.
  bool insert(Text text);
  bool contains(Text text) const;

 private:
  // Where `text` is, or the empty slot where it would go.
  size_t slot_of(Text text) const;

  List<Text> slots_;  // open addressing, at most half full; an empty slot has no data
  size_t size_ = 0;
};

// The parameter lists of a field's methods.
struct Parameters {
  TreeList parameters;             // `, name: Type, ...` after `&self`
  TreeList arguments;              // `, name, ...` after the node in the forwarding call
  TreeList generics;               // `<'a>`, when the method names a lifetime
  Optional<TreeList> return_type;  // the field's, where it had to change
};

// The trees of the library's own that the parameter lists are made of.
struct ParameterPieces {
  TokenTree comma;
  TokenTree colon;
  TokenTree open_angle;
  TreeRun lifetime;  // `'a`, the lifetime that a method names where it must
  TokenTree close_angle;
};

// Reads the parameter list `group` of the field `field`, whose return type
// is `return_type`, in the struct named `self_type`.
Parameters read_parameters(const Group& group, const TokenTree& field, const TreeList& return_type,
                           const TokenTree& self_type, const ParameterPieces& pieces);

}  // namespace kst

#endif
