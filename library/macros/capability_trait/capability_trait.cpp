// `#[derive(CapabilityTrait)]` on a public struct of public function-pointer
// fields, each taking the node handle first: a trait `NAMETrait` with one
// method per field, and its implementation for `NodeWith<NAME>`, in which each
// method calls the field's function pointer with the node and its arguments.
//
// Fields are read as tokens, never as printed text: parameters are split at
// top-level commas, and the methods are made of the fields' own tokens. A
// field that does not read well gets its error, and the others their
// methods, so that one mistake gives one error; a field that rustc reports
// as declared twice gets no second method.

#include "library/macros/capability_trait/parameters.h"
#include "library/macros/shared/excerpt.h"
#include "library/macros/shared/macros.h"
#include "library/macros/shared/reading.h"
#include "library/macros/shared/template.h"

namespace kst {
namespace {

#include "library/macros/capability_trait/capability_trait_templates.def"

// The templates of one expansion, parsed at once, and their pieces.
struct Templates {
  explicit Templates(const kst_host* host)
      : parsed(host, {&TraitAndImpl::text, &MethodSignature::text, &TraitMethod::text,
                      &ImplMethod::text, &MethodPieces::text}),
        pieces(parsed.pieces<MethodPieces>()) {}

  ParsedTemplates parsed;
  ParsedTemplates::Pieces<MethodPieces> pieces;
};

// One field's methods, in the trait and in the implementation.
struct Methods {
  TokenStream& trait_methods;
  TokenStream& impl_methods;
};

// The attributes before a struct or a field: any punctuation, with the group
// after it. Gives those that a field's methods carry: documentation,
// configuration and lint levels go onto the trait's method, configuration and
// lint levels onto the implementation's.
struct FieldAttributes {
  TreeList trait_method;
  TreeList impl_method;
  bool documented = false;  // a doc comment or `doc` attribute is among them
};

FieldAttributes take_attributes(Cursor& cursor, const kst_host* host) {
  FieldAttributes kept{TreeList(host), TreeList(host)};
  while (auto next = cursor.peek()) {
    if (!next->is_punct()) break;
    cursor.next();
    auto body = next_group(cursor);
    if (!body || !next->is_punct('#') || body->delimiter() != Delimiter::Bracket) continue;
    auto name = body->cursor().next();
    Text word = name && name->is_ident() ? text_of(*name) : "";
    bool doc = word == "doc";
    bool carried =
        word == "cfg" || word == "allow" || word == "warn" || word == "deny" || word == "forbid";
    if (!doc && !carried) continue;
    kept.documented = kept.documented || doc;
    kept.trait_method.push_back(*next);
    kept.trait_method.push_back(*body);
    if (carried) {
      kept.impl_method.push_back(*next);
      kept.impl_method.push_back(*body);
    }
  }
  return kept;
}

// Takes a visibility's restriction, `(crate)` of `pub(crate)`, if one comes next.
Optional<TokenTree> take_restriction(Cursor& cursor) {
  auto next = cursor.peek();
  if (!next || !next->is_group() || next->as_group()->delimiter() != Delimiter::Parenthesis) {
    return none;
  }
  return cursor.next();
}

// Reads a field from its visibility up to its type, and gives its name. A
// private or restricted field still gets its methods, so that uses of them
// resolve.
TokenTree read_field_name(Cursor& fields, const TokenTree& visibility, List<Failure>& failures) {
  Optional<TokenTree> field = visibility;
  Optional<TokenTree> restriction;
  if (is_word(visibility, "pub")) {
    restriction = take_restriction(fields);
    field = take(fields, "a field name after `pub`");
  } else if (!visibility.is_ident()) {
    expect_word(visibility, "pub");
  }
  if (!field->is_ident()) fail_expected("a field name", field, fields.end_span());
  Text name = text_of(*field);
  if (restriction || !is_word(visibility, "pub")) {
    Span at = restriction ? restriction->span() : visibility.span();
    failures.push_back({joined({"field `", excerpt(name).view(), "` must be `pub`"}), true, at});
  }
  take_word(fields, ":");
  auto type = fields.peek();
  if (!type || type->is_punct(',')) {
    fail_expected({"the type of field `", name, "`"}, type, fields.end_span());
  }
  return *field;
}

// The struct whose fields are read: its name, which stands for `Self` in the
// fields' types, and its body, where a field that ends early is reported.
struct Capability {
  const TokenTree& name;
  const Group& body;
};

// Reads the type of the field `name`, the trees up to the comma after it,
// and appends its methods.
void read_field_type(const TreeList& type, const TokenTree& name, const Capability& capability,
                     const FieldAttributes& attributes, Templates& templates, Methods methods) {
  const kst_host* host = name.host();
  Text field = text_of(name);
  Cursor fields(type, capability.body);
  auto fn = fields.next();  // read_field_name found the type not empty
  if (!is_word(fn, "fn")) {
    // A qualified or higher-ranked function pointer is one, but not of the
    // plain kind whose calls the methods forward.
    bool qualified = is_word(fn, "unsafe") || is_word(fn, "extern") || is_word(fn, "for");
    fail({"field `", excerpt(field).view(),
          qualified ? "` must be a plain `fn(...)` pointer, found `"
                    : "` must be a function pointer, found `",
          excerpt(type).view(), "`"},
         fn->span());
  }
  Group parameters = take_group(fields, {"the parameter list of field `", field, "`"});

  TreeList return_type(host);
  if (auto after = fields.next()) {
    if (!after->is_punct('-')) fail_exactly("explicit panic", after->span());
    take_word(fields, ">");
    return_type = take_until_comma(fields, host);
    if (return_type.empty()) {
      fail({"field `", excerpt(field).view(), "` has `->` but no return type"}, after->span());
    }
  }
  const ParsedTemplates::Pieces<MethodPieces>& pieces = templates.pieces;
  Parameters read = read_parameters(
      parameters, name, return_type, capability.name,
      {pieces.tree<MethodPieces::comma>(), pieces.tree<MethodPieces::colon>(),
       pieces.tree<MethodPieces::open_angle>(), pieces.run<MethodPieces::lifetime>(),
       pieces.tree<MethodPieces::close_angle>()});

  Tokens result = return_type.empty() ? Tokens(pieces.tree<MethodPieces::unit>())
                  : read.return_type  ? Tokens(*read.return_type)
                                      : Tokens(return_type);
  Tokens doc = attributes.documented ? Tokens() : Tokens(pieces.run<MethodPieces::method_doc>());
  TokenStream signature =
      templates.parsed.fill<MethodSignature>(Hole<MethodSignature::parameters>{read.parameters});
  templates.parsed.fill<TraitMethod>(
      methods.trait_methods, Hole<TraitMethod::doc>{doc},
      Hole<TraitMethod::attributes>{attributes.trait_method}, Hole<TraitMethod::name>{name},
      Hole<TraitMethod::generics>{read.generics}, Hole<TraitMethod::signature>{signature},
      Hole<TraitMethod::return_type>{result});
  templates.parsed.fill<ImplMethod>(
      methods.impl_methods, Hole<ImplMethod::attributes>{attributes.impl_method},
      Hole<ImplMethod::name>{name}, Hole<ImplMethod::generics>{read.generics},
      Hole<ImplMethod::signature>{Tokens::taken(signature)}, Hole<ImplMethod::return_type>{result},
      Hole<ImplMethod::arguments>{read.arguments});
}

// Passes over the rest of a field that did not read well: up to the comma
// after it.
void skip_field(Cursor& fields) {
  Angles angles;
  while (auto tree = fields.next()) {
    if (angles.depth() <= 0 && tree->is_punct(',')) return;
    angles.see(*tree);
  }
}

}  // namespace

TokenStream capability_trait_macro(TokenStream item) {
  const kst_host* host = item.host();
  List<Failure> failures;
  Cursor cursor = item.cursor();
  take_attributes(cursor, host);
  TokenTree visibility = take(cursor, "`pub`");
  // A private or restricted struct still gets its trait, so that uses of it
  // resolve.
  if (!is_word(visibility, "pub")) {
    if (!is_word(visibility, "struct")) expect_word(visibility, "pub");
    failures.push_back({"expected `pub`, found `struct`", true, visibility.span()});
  } else {
    if (auto restriction = take_restriction(cursor)) {
      TreeList restricted(host);
      restricted.push_back(visibility);
      restricted.push_back(*restriction);
      failures.push_back({joined({"expected `pub`, found `", excerpt(restricted).view(), "`"}),
                          true, restriction->span()});
    }
    take_word(cursor, "struct");
  }
  TokenTree name = take(cursor, "the struct's name");
  if (!name.is_ident()) fail_expected("the struct's name", name, Span::call_site());
  Group body = take_group(cursor, {"the struct's body `{...}` after `", text_of(name), "`"});
  Ident trait = replacement_ident(joined({unraw(text_of(name)), "Trait"}), name);

  Templates templates(host);
  TokenStream trait_methods = TokenStream::empty(host);
  TokenStream impl_methods = TokenStream::empty(host);
  Capability capability{name, body};
  TextSet field_names;
  Cursor fields = body.cursor();
  for (;;) {
    FieldAttributes attributes = take_attributes(fields, host);
    auto visibility = fields.next();
    if (!visibility) break;
    Optional<TokenTree> field;
    try {
      field = read_field_name(fields, *visibility, failures);
    } catch (Failure& failure) {
      failures.push_back(move(failure));
      skip_field(fields);
      continue;
    }
    // The type is taken whole, up to the comma after it, before any of it
    // is read: a mistake in it leaves the fields after it to be read.
    TreeList type = take_until_comma(fields, host);
    if (!field_names.insert(unraw(text_of(*field)))) continue;
    try {
      read_field_type(type, *field, capability, attributes, templates,
                      {trait_methods, impl_methods});
    } catch (Failure& failure) {
      failures.push_back(move(failure));
    }
  }

  TokenStream output = templates.parsed.fill<TraitAndImpl>(
      Hole<TraitAndImpl::trait>{trait}, Hole<TraitAndImpl::name>{name},
      Hole<TraitAndImpl::trait_methods>{Tokens::taken(trait_methods)},
      Hole<TraitAndImpl::impl_methods>{Tokens::taken(impl_methods)});
  if (!failures.empty()) throw Failures{move(failures), output.handle()};
  return output;
}

}  // namespace kst
