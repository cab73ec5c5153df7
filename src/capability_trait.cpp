// `#[derive(CapabilityTrait)]` on a public struct of public function-pointer
// fields, each taking the node handle first: a trait `NAMETrait` with one
// method per field, and its implementation for `NodeWith<NAME>`, in which each
// method calls the field's function pointer with the node and its arguments.
//
// Fields are read as tokens, never as printed text: parameters are split at
// top-level commas, and types are the host's display of their own tokens, so
// the result does not depend on how a host spaces what it prints.
#include <string>
#include <vector>

#include "lib.h"

namespace kst {
namespace {

constexpr std::string_view kTraitHeader = "pub trait {}Trait {{";
constexpr std::string_view kImplHeader = "impl {}Trait for NodeWith<{}> {{";
constexpr std::string_view kTraitMethod = "fn {} {} -> {};";
constexpr std::string_view kImplMethodHeader = "fn {} {} -> {} {{";
constexpr std::string_view kImplMethodCall = "(self.capability.{})(self.node {})";

using Trees = std::vector<TokenTree>;

// Passes over outer attributes: any punctuation, with the group after it.
void skip_attributes(Cursor& cursor) {
  while (auto next = cursor.peek()) {
    if (!next->is_punct()) break;
    cursor.next();
    next_group(cursor);
  }
}

// Takes the trees up to the next comma outside angle brackets, and the comma.
// The `>` of `->` closes no angle bracket.
Trees take_until_comma(Cursor& cursor) {
  Trees taken;
  long depth = 0;
  bool after_minus = false;
  while (auto tree = cursor.next()) {
    bool minus = false;
    if (auto punct = tree->as_punct()) {
      char32_t ch = punct->as_char();
      if (ch == ',' && depth <= 0) break;
      if (ch == '<') ++depth;
      if (ch == '>' && !after_minus) --depth;
      minus = ch == '-';
    }
    after_minus = minus;
    taken.push_back(*tree);
  }
  return taken;
}

std::string display(const kst_host* host, Trees::const_iterator begin, Trees::const_iterator end) {
  TokenStream stream = TokenStream::empty(host);
  for (auto tree = begin; tree != end; ++tree) stream.push(*tree);
  return std::string(stream.to_string());
}

std::string display(const kst_host* host, const Trees& trees) {
  return display(host, trees.begin(), trees.end());
}

// `name: Type` or `_: Type`, as opposed to a bare type, which may begin with
// a path such as `std::time::Duration`: there the colon after the first
// identifier is the joint first half of `::`.
bool is_named(const Trees& parameter) {
  if (parameter.size() < 3 || !parameter[0].is_ident() || !is_punct(parameter[1], ':'))
    return false;
  bool path_separator =
      parameter[1].as_punct()->spacing() == Spacing::Joint && is_punct(parameter[2], ':');
  return !path_separator;
}

// A path ending in `HandleUntyped`: `HandleUntyped`, `scene::HandleUntyped`, ...
bool is_node_handle_type(Trees::const_iterator begin, Trees::const_iterator end) {
  if (begin == end || (end - 1)->to_string() != "HandleUntyped") return false;
  for (auto tree = begin; tree != end; ++tree) {
    if (!tree->is_ident() && !is_punct(*tree, ':')) return false;
  }
  return true;
}

struct Method {
  std::string signature;  // "(&self, name: Type, ...)"
  std::string arguments;  // ", name, ..." after the node in the forwarding call
};

Method read_parameters(const Group& parameters, std::string_view field) {
  const kst_host* host = parameters.host();
  std::vector<Trees> split;
  Cursor cursor = parameters.stream().cursor();
  while (!cursor.at_end()) split.push_back(take_until_comma(cursor));

  const Trees* node = split.empty() ? nullptr : &split[0];
  if (!node || !is_named(*node) || !is_node_handle_type(node->begin() + 2, node->end())) {
    fail("field `" + std::string(field) +
         "` must take the node handle first, as `node: HandleUntyped`, found `" +
         std::string(parameters.to_string()) + "`");
  }

  Method method{"(&self", ""};
  for (size_t position = 1; position < split.size(); ++position) {
    const Trees& parameter = split[position];
    if (parameter.empty()) {
      fail("field `" + std::string(field) + "` has an empty parameter in `" +
           std::string(parameters.to_string()) + "`");
    }
    bool named = is_named(parameter);
    std::string name = named ? std::string(parameter[0].to_string()) : "_";
    if (name == "_") name = "__arg" + std::to_string(position);
    std::string type = display(host, parameter.begin() + (named ? 2 : 0), parameter.end());
    method.signature += format(", {}: {}", {name, type});
    method.arguments += format(", {}", {name});
  }
  method.signature += ")";
  return method;
}

}  // namespace

TokenStream capability_trait_macro(TokenStream item) {
  const kst_host* host = item.host();
  Cursor cursor = item.cursor();
  skip_attributes(cursor);
  take_word(cursor, "pub");
  take_word(cursor, "struct");
  std::string name(take(cursor, "the struct's name").to_string());
  Group body = take_group(cursor, "the struct's body `{...}` after `" + name + "`");

  std::string trait_text = format(kTraitHeader, {name});
  std::string impl_text = format(kImplHeader, {name, name});

  Cursor fields = body.stream().cursor();
  while (true) {
    skip_attributes(fields);
    auto visibility = fields.next();
    if (!visibility) break;
    expect_word(*visibility, "pub");
    std::string field(take(fields, "a field name after `pub`").to_string());
    take_word(fields, ":");
    take_word(fields, "fn");
    Group parameters = take_group(fields, "the parameter list of field `" + field + "`");
    Method method = read_parameters(parameters, field);

    std::string return_type = "()";
    if (auto after = fields.next()) {
      if (is_punct(*after, '-')) {
        take_word(fields, ">");
        Trees type = take_until_comma(fields);
        if (type.empty()) fail("field `" + field + "` has `->` but no return type");
        return_type = display(host, type);
      } else if (!is_punct(*after, ',')) {
        fail_exactly("explicit panic");
      }
    }

    trait_text += format(kTraitMethod, {field, method.signature, return_type});
    impl_text += format(kImplMethodHeader, {field, method.signature, return_type});
    impl_text += format(kImplMethodCall, {field, method.arguments});
    impl_text += "}";
  }
  trait_text += "}";
  impl_text += "}";
  return parse_generated(host, format("{} \n{}", {trait_text, impl_text}));
}

}  // namespace kst
