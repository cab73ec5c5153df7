// `#[kestrelon::main(...)]`: turns the user's `async fn main` into `amain` and
// generates the real `fn main`, which opens the framework window with a title
// (`Window::new`) or a configuration (`Window::from_config`) and runs `amain`
// in it.

#include "library/macros/main/main_arguments.h"
#include "library/macros/shared/excerpt.h"
#include "library/macros/shared/function.h"
#include "library/macros/shared/macros.h"
#include "library/macros/shared/template.h"

namespace kst {
namespace {

#include "library/macros/main/main_templates.def"

constexpr Text kDefaultFrameworkPath = "::kestrelon";

constexpr FunctionMessages kMainMessages = {
    "[kestrelon::main] is allowed only for async functions",
    "[kestrelon::main] is allowed only for functions",
    "[kestrelon::main] expecting main function",
};

// `::core::result::Result::Err(err)`, the pattern that meets the user's
// return type, where that type is written: it begins at the type's first
// token and ends at its last, so that a type that is no result gets rustc's
// own type error at the type, not at the attribute.
TokenStream error_pattern(const kst_host* host, const TreeList& return_type) {
  TokenStream pattern =
      TokenStream::parse_valid(host, "::core::result::Result::Err", return_type[0].span());
  pattern.push(Group::make(Delimiter::Parenthesis, TokenStream::parse_valid(host, "err"),
                           return_type[return_type.size() - 1].span()));
  return pattern;
}

// Where each of the user's attributes goes: documentation onto the generated
// `fn main`, which stands for the function; configuration and lint levels
// onto both, so that a configured-out main leaves nothing behind and a lint
// level still covers the body; everything else onto the user's function.
struct Attributes {
  TokenStream entry;
  TokenStream function;
};

}  // namespace

TokenStream main(TokenStream args, TokenStream item) {
  const kst_host* host = item.host();
  Cursor cursor = item.cursor();
  Attributes placed{TokenStream::empty(host), TokenStream::empty(host)};
  Optional<TokenStream> framework_path;
  bool deprecated = false;
  while (auto attribute = next_attribute(cursor, true)) {
    if (!attribute->name) {
      fail_expected("an attribute name inside `#[...]`", none, attribute->body->span());
    }
    switch (attribute->kind) {
      case AttributeKind::Option:
        if (auto path = read_option(*attribute)) framework_path = move(path);
        break;
      case AttributeKind::Macro:
        refuse_second_macro(*attribute);
      case AttributeKind::Doc:
        attribute->push_to(placed.entry);
        break;
      case AttributeKind::Config:
      case AttributeKind::Lint:
        attribute->push_to(placed.entry);
        attribute->push_to(placed.function);
        break;
      default:
        deprecated = deprecated || is_word(attribute->name, "deprecated");
        attribute->push_to(placed.function);
    }
  }

  auto first = cursor.peek();
  if (!first) fail_expected("`async fn main`", first, cursor.end_span());
  Tokens visibility;  // `pub`, or none
  if (is_word(first, "pub")) visibility = *cursor.next();

  FunctionStart start = read_function_start(cursor, kMainMessages);
  expect_word(start.name, "main");
  NewName amain = new_name("amain", start.name);
  Signature signature = read_signature(cursor, start.name);

  Window window = parse_window_argument(args);
  TokenStream path =
      framework_path ? *framework_path : TokenStream::parse_valid(host, kDefaultFrameworkPath);

  TreeList function = renamed_function(start, amain.defined, signature);

  // The future that runs in the window, of the kind of main.
  const Template* future = signature.returns == Returns::Value   ? &ResultFuture::text
                           : signature.returns == Returns::Never ? &NeverFuture::text
                                                                 : &Future::text;
  ParsedTemplates templates =
      deprecated ? ParsedTemplates(
                       host, {&Entry::text, future, &RenamedMain::text, &DeprecatedFuture::text})
                 : ParsedTemplates(host, {&Entry::text, future, &RenamedMain::text});
  TokenStream run =
      signature.returns == Returns::Value
          ? templates.fill<ResultFuture>(
                Hole<ResultFuture::error>{
                    Tokens::taken(error_pattern(host, signature.return_type))},
                Hole<ResultFuture::amain>{amain.called}, Hole<ResultFuture::path>{path})
      : signature.returns == Returns::Never
          ? templates.fill<NeverFuture>(Hole<NeverFuture::amain>{amain.called})
          : templates.fill<Future>(Hole<Future::amain>{amain.called});
  if (deprecated) {
    run = templates.fill<DeprecatedFuture>(Hole<DeprecatedFuture::future>{Tokens::taken(run)});
  }
  TokenStream output = templates.fill<Entry>(
      Hole<Entry::attributes>{placed.entry}, Hole<Entry::visibility>{visibility},
      Hole<Entry::path>{path}, Hole<Entry::constructor>{window.constructor},
      Hole<Entry::argument>{window.argument}, Hole<Entry::future>{Tokens::taken(run)});
  templates.fill<RenamedMain>(output, Hole<RenamedMain::attributes>{placed.function},
                              Hole<RenamedMain::function>{function});
  return output;
}

TokenStream main_after_failure(TokenStream item) {
  const kst_host* host = item.host();
  Cursor cursor = item.cursor();
  TokenStream kept = TokenStream::empty(host);
  TokenStream config = TokenStream::empty(host);
  while (auto attribute = next_attribute(cursor, false)) {
    // An option is only an attribute to the macro, and a second macro is the
    // mistake reported.
    if (attribute->kind == AttributeKind::Option || attribute->kind == AttributeKind::Macro)
      continue;
    attribute->push_to(kept);
    if (attribute->kind == AttributeKind::Config) attribute->push_to(config);
  }
  if (fails_again(cursor)) return TokenStream::empty(host);
  ItemShape shape = shape_of(cursor);
  bool main = is_word(shape.name, "main");
  TokenStream function = TokenStream::empty(host);
  if (shape.function && shape.async && main) {
    copy_renaming_function(cursor, "amain", function);
  } else {
    cursor.take_rest(function);
  }
  // A `fn main` stands as it is.
  if (shape.function && main && !shape.async) {
    kept.push(function);
    return kept;
  }
  ParsedTemplates templates(host,
                            {&KeptFunction::text, main ? &EmptyMain::text : &ImportedMain::text});
  TokenStream output = kept;
  if (shape.function) {
    output = templates.fill<KeptFunction>(Hole<KeptFunction::attributes>{kept},
                                          Hole<KeptFunction::function>{Tokens::taken(function)});
  } else {
    output.push(function);
  }
  if (main) {
    templates.fill<EmptyMain>(output, Hole<EmptyMain::config>{config});
    return output;
  }
  String module("__kestrelon_main");
  if (shape.function && shape.name && shape.name->is_ident()) {
    module.append("_").append(unraw(text_of(*shape.name)));
  }
  templates.fill<ImportedMain>(
      output, Hole<ImportedMain::config>{config},
      Hole<ImportedMain::module>{Ident::make(host, module, Span::call_site())});
  return output;
}

}  // namespace kst
