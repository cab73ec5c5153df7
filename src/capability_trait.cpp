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

// Passes over outer attributes: any punctuation, with the group after it.
void skip_attributes(Cursor& cursor) {
  while (auto next = cursor.peek()) {
    if (!next->is_punct()) break;
    cursor.next();
    next_group(cursor);
  }
}

// Takes the trees up to the next comma outside angle brackets, and the comma;
// gives them without the comma. The `>` of `->` closes no angle bracket.
TreeRun take_until_comma(Cursor& cursor) {
  size_t begin = cursor.position();
  long depth = 0;
  bool after_minus = false;
  while (auto tree = cursor.next()) {
    bool minus = false;
    if (auto punct = tree->as_punct()) {
      char32_t ch = punct->as_char();
      if (ch == ',' && depth <= 0) return cursor.run(begin, cursor.position() - 1);
      if (ch == '<') ++depth;
      if (ch == '>' && !after_minus) --depth;
      minus = ch == '-';
    }
    after_minus = minus;
  }
  return cursor.run(begin, cursor.position());
}

// `name: Type` or `_: Type`, as opposed to a bare type, which may begin with
// a path such as `std::time::Duration`: there the colon after the first
// identifier is the joint first half of `::`.
bool is_named(const TreeRun& parameter) {
  if (parameter.size() < 3 || !parameter[0].is_ident() || !is_punct(parameter[1], ':'))
    return false;
  bool path_separator =
      parameter[1].as_punct()->spacing() == Spacing::Joint && is_punct(parameter[2], ':');
  return !path_separator;
}

// A path ending in `HandleUntyped`: `HandleUntyped`, `scene::HandleUntyped`, ...
bool is_node_handle_type(const TreeRun& type) {
  if (type.empty() || type[type.size() - 1].to_string() != "HandleUntyped") return false;
  for (size_t i = 0; i < type.size(); ++i) {
    if (!type[i].is_ident() && !is_punct(type[i], ':')) return false;
  }
  return true;
}

struct Method {
  std::string signature;  // "(&self, name: Type, ...)"
  std::string arguments;  // ", name, ..." after the node in the forwarding call
};

Method read_parameters(const Group& parameters, std::string_view field) {
  std::vector<TreeRun> split;
  Cursor cursor = parameters.stream().cursor();
  while (!cursor.at_end()) split.push_back(take_until_comma(cursor));

  const TreeRun* node = split.empty() ? nullptr : &split[0];
  if (!node || !is_named(*node) || !is_node_handle_type(node->from(2))) {
    fail("field `" + std::string(field) +
         "` must take the node handle first, as `node: HandleUntyped`, found `" +
         std::string(parameters.to_string()) + "`");
  }

  Method method{"(&self", ""};
  for (size_t position = 1; position < split.size(); ++position) {
    const TreeRun& parameter = split[position];
    if (parameter.empty()) {
      fail("field `" + std::string(field) + "` has an empty parameter in `" +
           std::string(parameters.to_string()) + "`");
    }
    bool named = is_named(parameter);
    std::string name = named ? std::string(parameter[0].to_string()) : "_";
    if (name == "_") name = "__arg" + std::to_string(position);
    std::string_view type = parameter.from(named ? 2 : 0).to_string();
    append_format(method.signature, ", {}: {}", {name, type});
    append_format(method.arguments, ", {}", {name});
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
  Group body = take_group(cursor, {"the struct's body `{...}` after `", name, "`"});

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
    Group parameters = take_group(fields, {"the parameter list of field `", field, "`"});
    Method method = read_parameters(parameters, field);

    std::string return_type = "()";
    if (auto after = fields.next()) {
      if (is_punct(*after, '-')) {
        take_word(fields, ">");
        TreeRun type = take_until_comma(fields);
        if (type.empty()) fail("field `" + field + "` has `->` but no return type");
        return_type = type.to_string();
      } else if (!is_punct(*after, ',')) {
        fail_exactly("explicit panic");
      }
    }

    append_format(trait_text, kTraitMethod, {field, method.signature, return_type});
    append_format(impl_text, kImplMethodHeader, {field, method.signature, return_type});
    append_format(impl_text, kImplMethodCall, {field, method.arguments});
    impl_text += "}";
  }
  trait_text += "} \n";
  trait_text += impl_text;
  trait_text += "}";
  return parse_generated(host, trait_text);
}

}  // namespace kst
