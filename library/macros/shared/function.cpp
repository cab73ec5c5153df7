/*
 * Reads the user's function from a cursor over its tokens and puts it back together under another
 * name. Callers take attributes until none is left, then the start, then the signature, since each
 * reader begins where the last one stopped. Readers given the cursor by reference move it on,
 * while `fails_again` and `shape_of` work on a copy and leave the caller's place alone. Input that
 * does not fit ends the expansion through the failure helpers, at the token concerned.
 */
#include "library/macros/shared/function.h"

#include "library/macros/shared/excerpt.h"

namespace kst {
namespace {

struct NamedKind {
  Text name;
  AttributeKind kind;
};

// The rows for `test` and `kestrelon` give a first answer only: `next_attribute` changes it once
// it sees what follows the name.
constexpr NamedKind kKinds[] = {
    {"doc", AttributeKind::Doc},         {"cfg", AttributeKind::Config},
    {"cfg_attr", AttributeKind::Config}, {"allow", AttributeKind::Lint},
    {"warn", AttributeKind::Lint},       {"deny", AttributeKind::Lint},
    {"forbid", AttributeKind::Lint},     {"expect", AttributeKind::Expect},
    {"test", AttributeKind::Test},       {"kestrelon", AttributeKind::Option},
};

AttributeKind kind_of(const Optional<TokenTree>& name) {
  if (name && name->is_ident()) {
    for (const NamedKind& known : kKinds) {
      if (text_of(*name) == known.name) return known.kind;
    }
  }
  return AttributeKind::Other;
}

}  // namespace

void Attribute::push_to(TokenStream& out) const {
  // A `#` alone carries nothing.
  if (!body) return;
  out.push(hash);
  out.push(*body);
}

// Returns none, with nothing consumed, at the end or before a token that is not punctuation, which
// is how a caller's loop ends. `name` and `after_name` are set only when there is a body.
Optional<Attribute> next_attribute(Cursor& item, bool body_required) {
  auto hash = item.peek();
  if (!hash || !hash->is_punct()) return none;
  expect_word(*hash, "#");
  item.next();
  Attribute attribute{*hash, next_group(item), AttributeKind::Other, none, none};
  if (!attribute.body) {
    if (body_required)
      fail_expected("an attribute `[...]` after `#`", item.peek(), item.end_span());
    return attribute;
  }
  Cursor inside = attribute.body->cursor();
  attribute.name = inside.next();
  attribute.kind = kind_of(attribute.name);
  // `#[test]` alone is the harness's; `#[test::x]` or `#[test(...)]` another's.
  if (attribute.kind == AttributeKind::Test && !inside.at_end()) {
    attribute.kind = AttributeKind::Other;
  }
  // `#[kestrelon::...]`: a path, where an option has its group.
  if (attribute.kind == AttributeKind::Option && inside.peek() && inside.peek()->is_punct(':')) {
    attribute.kind = AttributeKind::Macro;
  }
  attribute.after_name = inside;
  return attribute;
}

void refuse_second_macro(const Attribute& attribute) {
  // Walks a copy, from just after `kestrelon`: for `#[kestrelon::main(...)]` the two steps skip
  // the two `:` and `main` is next.
  Cursor path = *attribute.after_name;
  path.next();
  path.next();
  auto macro = path.peek();
  fail({"a function takes one attribute of this crate, found `#[kestrelon::",
        macro && macro->is_ident() ? excerpt(*macro).view() : Text("..."), "]` too"},
       attribute.name->span());
}

// Each word is first taken as any identifier and then compared, so the macro's own message is for
// a missing identifier only: the `pub` of `pub async fn` gets past `take_ident` and is refused by
// `expect_word`.
FunctionStart read_function_start(Cursor& item, const FunctionMessages& messages) {
  TokenTree async_word = take_ident(item, "`async`", messages.not_async);
  expect_word(async_word, "async");
  TokenTree fn_word = take_ident(item, "`fn`", messages.not_fn);
  expect_word(fn_word, "fn");
  TokenTree name = take_ident(item, "the function's name", messages.no_name);
  return {async_word, fn_word, name};
}

namespace {

// Reads `<...>` after the name: lifetimes only.
void read_generics(Cursor& item, Text name) {
  Angles angles;
  angles.see(*item.next());  // the `<`
  // True where a parameter may begin: after `<` and after a comma at depth 1. In `<'a, 'b>` both
  // quotes pass there, `<T>` fails at `T`, and `>` is let through for `<>` and `<'a,>`.
  bool starts_parameter = true;
  while (angles.depth() > 0) {
    TokenTree tree = take(item, {"`>` after the generic parameters of `", name, "`"});
    if (starts_parameter && !tree.is_punct('\'') && !tree.is_punct('>')) {
      fail({"`", excerpt(name).view(), "` cannot have generic parameters"}, tree.span());
    }
    angles.see(tree);
    starts_parameter = angles.depth() == 1 && tree.is_punct(',');
  }
}

bool is_body(const TokenTree& tree) {
  auto group = through_invisible(tree).as_group();
  return group && group->delimiter() == Delimiter::Brace;
}

Returns returns_of(const TreeList& type) {
  // A type of several trees, such as `Result<(), u32>`, is a value without a closer look.
  if (type.size() != 1) return type.empty() ? Returns::Unit : Returns::Value;
  TokenTree only = through_invisible(type[0]);
  if (only.is_punct('!')) return Returns::Never;
  // A parenthesised type is the type inside: `(())` is `()`, where `((),)`
  // is a tuple.
  for (auto group = only.as_group(); group && group->delimiter() == Delimiter::Parenthesis;
       group = only.as_group()) {
    TreeRun inside = group->trees();
    if (inside.empty()) return Returns::Unit;
    if (inside.size() != 1) break;
    only = through_invisible(inside[0]);
  }
  return Returns::Value;
}

}  // namespace

Signature read_signature(Cursor& item, const TokenTree& name) {
  // The cursor is copied before anything is read, so `rest` still starts right after the name
  // while `item` moves on.
  Signature signature{item, TreeList(name.host())};
  Text function = text_of(name);
  if (auto next = item.peek(); next && next->is_punct('<')) read_generics(item, function);
  Group parameters = take_group(item, {"the parameter list `(...)` of `", function, "`"});
  if (auto parameter = parameters.cursor().peek_tree()) {
    fail({"`", excerpt(function).view(), "` cannot take parameters"}, parameter->span());
  }
  auto after = item.peek();
  if (!after) fail_expected({"the body of `", function, "`"}, after, item.end_span());
  // A `{`, `where` or `;` here means no return type, and `returns` keeps its default, `Unit`.
  if (!after->is_punct('-')) return signature;
  item.next();
  take_word(item, ">");
  Angles angles;
  while (auto tree = item.peek_tree()) {
    bool ends = is_word(tree, "where") || is_body(*tree) || tree->is_punct(';');
    // Inside angle brackets a brace group belongs to the type: in `-> Foo<{ 3 }> {` only the
    // second brace ends it.
    if (angles.depth() <= 0 && ends) break;
    angles.see(*tree);
    signature.return_type.push_back(*item.next_tree());
  }
  signature.returns = returns_of(signature.return_type);
  return signature;
}

NewName new_name(Text text, const TokenTree& original) {
  Ident defined = replacement_ident(text, original);
  // The text is read back from `defined`, not taken from `text`, so that the call and the
  // definition have the same name.
  return {defined, Ident::make(original.host(), text_of(defined), Span::call_site())};
}

TreeList renamed_function(const FunctionStart& start, const Ident& new_name, Signature& signature) {
  TreeList function(new_name.host());
  function.push_back(start.async_word);
  function.push_back(start.fn_word);
  function.push_back(new_name);
  // Attributes are not in the result, as `rest` starts after the name; the caller has to place
  // them.
  function.append(signature.rest.take_rest());
  return function;
}

bool fails_again(Cursor item) {
  bool path = true;  // only a path so far
  bool function = false;
  Optional<TokenTree> last;
  while (auto tree = item.next_tree()) {
    // In `a::b!{}` the `!` comes while only a path was read; in `fn f() -> ! {}` the parameter
    // list has already ended the path.
    if (path && tree->is_punct('!')) return true;
    path = path && (tree->is_ident() || tree->is_punct(':'));
    function = function || is_word(tree, "fn");
    last = tree;
  }
  return function && !(last && is_body(*last));
}

ItemShape shape_of(Cursor item) {
  ItemShape shape;
  while (auto tree = item.next()) {
    if (is_word(tree, "fn")) {
      shape.function = true;
      shape.name = item.peek();
      return shape;
    }
    // A brace before any `fn` means another kind of item, such as a struct, and an `async` seen so
    // far is dropped with the shape.
    if (is_body(*tree)) break;
    shape.async = shape.async || is_word(tree, "async");
  }
  return {};
}

// Call this only for an item in which `shape_of` finds a function and its name: the copying runs
// up to `fn` with no check for the end.
void copy_renaming_function(Cursor& item, Text new_name, TokenStream& out) {
  while (!is_word(item.peek(), "fn")) out.push(*item.next());
  out.push(*item.next());
  out.push(replacement_ident(new_name, *item.next()));
  item.take_rest(out);
}

}  // namespace kst
