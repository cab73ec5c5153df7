#include "library/macros/main/main_arguments.h"

#include "library/macros/shared/excerpt.h"
#include "library/support/identifier.h"

namespace kst {
namespace {

// Whether `text` is a path: `a`, `a::b`, `::a::b`, `crate::a`, ...
bool is_path(Text text) {
  if (text.substr(0, 2) == "::") text.remove_prefix(2);
  for (;;) {
    size_t end = text.find("::");
    Text segment = text.substr(0, end);
    bool keyword_segment =
        segment == "crate" || segment == "self" || segment == "super" || segment == "Self";
    if (!lex::is_identifier(segment) || (lex::is_reserved(segment) && !keyword_segment)) {
      return false;
    }
    if (end == Text::npos) return true;
    text.remove_prefix(end + 2);
  }
}

// A path as written: its tokens' texts, without the spaces of a display.
String written(const TreeList& path) {
  String text;
  for (size_t i = 0; i < path.size(); ++i) text += text_of(path[i]);
  return text;
}

}  // namespace

Optional<TokenStream> read_option(Attribute& attribute) {
  Cursor& rest = *attribute.after_name;
  Group options = take_group(rest, "`(...)` after `kestrelon`");
  Cursor option = options.cursor();
  TokenTree key = take(option, "an option name inside `kestrelon(...)`");
  if (!option.next()) return none;  // a key alone sets nothing
  auto literal = option.peek();
  auto value = next_literal_text(option);
  if (!value) {
    fail_expected({"a string literal as the value of `", excerpt(key), "`"}, option.peek(),
                  option.end_span());
  }
  if (text_of(key) != "crate_rename") return none;
  if (text_of(*literal).front() != '"' || !is_path(*value)) {
    fail({"the `crate_rename` value `", excerpt(*literal).view(),
          "` is not a path, such as \"engine\" or \"crate::engine\""},
         literal->span());
  }
  // The path is where its value is written: an error about it, such as a
  // misspelt name, is reported at the value. Names and `::` alone, it is
  // valid tokens.
  return TokenStream::parse_valid(literal->host(), *value, literal->span());
}

Window parse_window_argument(const TokenStream& args) {
  const kst_host* host = args.host();
  Cursor cursor = args.cursor();
  auto first = cursor.peek();
  if (!first) fail_exactly("No argument! Place function returned `Conf`", Span::call_site());
  TokenStream argument = TokenStream::empty(host);
  Text constructor = "from_config";
  String what;  // the argument, for a message about what follows it
  // Whether a `::` comes next.
  auto separator = [&] {
    auto colon = cursor.peek();
    if (!colon || !colon->is_punct(':') || colon->as_punct()->spacing() != Spacing::Joint) {
      return false;
    }
    Cursor after = cursor;
    after.next();
    auto second = after.peek();
    return second && second->is_punct(':');
  };
  if (first->is_literal()) {
    constructor = "new";
    argument.push(*cursor.next());
    what = joined({"the window's title ", excerpt(*first).view()});
  } else if (first->is_ident() || separator()) {
    // A path: `name`, `a::b`, `::a::b`, `crate::a`, ...
    TreeList path(host);
    bool segment_due = true;
    while (segment_due) {
      if (separator()) {
        path.push_back(*cursor.next());
        path.push_back(*cursor.next());
      }
      auto segment = cursor.next();
      if (!segment || !segment->is_ident()) {
        fail_expected({"a name after `", written(path), "`"}, segment, Span::call_site());
      }
      path.push_back(*segment);
      segment_due = separator();
    }
    argument.push(path);
    // The call carries the name's span, so that an error about it is there.
    argument.push(Group::make(Delimiter::Parenthesis, TokenStream::empty(host),
                              path[path.size() - 1].span()));
    what = joined({"the configuration function `", excerpt(written(path).view()).view(), "`"});
  } else {
    fail_exactly(
        {"Wrong argument: ", debug_excerpt(*first).view(), ". Place function returned `Conf`"},
        first->span());
  }
  if (auto extra = cursor.peek()) {
    fail({"unexpected `", excerpt(*extra).view(), "` after ", what}, extra->span());
  }
  return {Ident::make(host, constructor, Span::call_site()), argument};
}

}  // namespace kst
