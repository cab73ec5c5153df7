// What `main` and `test` read alike: the attributes of the user's async
// function, and the function itself, `async fn NAME`, its generic
// parameters, its parameters and its return type.
#ifndef KESTRELON_LIBRARY_MACROS_SHARED_FUNCTION_H
#define KESTRELON_LIBRARY_MACROS_SHARED_FUNCTION_H

#include "library/macros/shared/reading.h"

namespace kst {

// What an attribute is, for where it goes.
enum class AttributeKind {
  Doc,     // `doc`, a doc comment included
  Config,  // `cfg`, `cfg_attr`
  Lint,    // `allow`, `warn`, `deny`, `forbid`: a lint level
  Expect,  // `expect`: a lint expectation, which must be fulfilled where it stands
  Test,    // `test`, the test harness's own
  Option,  // `kestrelon(...)`, an option of `main`
  Macro,   // `kestrelon::main(...)`, `kestrelon::test`: another of this crate's macros
  Other,
};

// One outer attribute: `#` and its `[...]`.
struct Attribute {
  TokenTree hash;
  Optional<Group> body;  // missing after a `#` alone
  AttributeKind kind;
  // Inside the body, after the attribute's name.
  Optional<TokenTree> name;
  Optional<Cursor> after_name;

  // Appends the attribute, as written, to `out`; a `#` alone is left out.
  void push_to(TokenStream& out) const;
};

// Takes the next outer attribute, when the next token is punctuation: it
// must be `#`, and its `[...]` must follow when `body_required`.
Optional<Attribute> next_attribute(Cursor& item, bool body_required);

// Fails for an attribute of kind Macro: a function takes one of this crate's
// macros.
[[noreturn]] void refuse_second_macro(const Attribute& attribute);

// A macro's own messages about the function it is on.
struct FunctionMessages {
  const char* not_async;  // where `async` belongs stands no identifier
  const char* not_fn;     // where `fn` belongs stands no identifier
  const char* no_name;    // where the name belongs stands no identifier
};

// `async fn NAME`, the function's start.
struct FunctionStart {
  TokenTree async_word;
  TokenTree fn_word;
  TokenTree name;
};

FunctionStart read_function_start(Cursor& item, const FunctionMessages& messages);

// What a function returns, by its return type.
enum class Returns {
  Unit,   // no return type, or `()`, parenthesised or not
  Never,  // `!`: the function never returns
  Value,  // any other type, which main and test take for a result
};

// The function after its name.
struct Signature {
  // The trees after the name, as written: generic parameters, parameters,
  // return type, `where` clause and body.
  Cursor rest;
  // The return type as written, when there is one.
  TreeList return_type;
  Returns returns = Returns::Unit;
};

// Reads what follows the name of the function `name`, which can take no
// parameters and no generic parameters but lifetimes: the function is called
// without arguments and without type annotations.
Signature read_signature(Cursor& item, const TokenTree& name);

// The new name of the user's function, `text`, made from its name
// `original` (see replacement_ident): `defined` at the user's name, where the
// function stands; `called` in the generated code's calls, at the macro's
// use site as the rest of that code is, so that an error about a call of it
// is reported at the attribute rather than over the lines from there to the
// user's name.
struct NewName {
  Ident defined;
  Ident called;
};
NewName new_name(Text text, const TokenTree& original);

// The user's function under `new_name`: `async fn`, the new name, and the
// rest as written.
TreeList renamed_function(const FunctionStart& start, const Ident& new_name, Signature& signature);

// Whether the rest of an item would fail again if it stood beside a failure
// as written: a macro call, `path!...`, which is no item of the user's own
// yet, or a function without a body, which the compiler has reported.
bool fails_again(Cursor item);

// What the rest of an item is, for what stands beside a failure: whether it
// is a function (qualifiers, a visibility and an ABI before `fn`), whether
// `async` is among them, and its name.
struct ItemShape {
  bool function = false;
  bool async = false;
  Optional<TokenTree> name;
};
ItemShape shape_of(Cursor item);

// Copies the rest of an item, a function, to `out`, as written but for its
// name, which becomes `new_name`.
void copy_renaming_function(Cursor& item, Text new_name, TokenStream& out);

}  // namespace kst

#endif
