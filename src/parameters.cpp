#include "parameters.h"

#include "lib.h"
#include "lifetimes.h"

namespace kst {
namespace {

// `name: Type` or `_: Type`, as opposed to a bare type, which may begin with
// a path such as `std::time::Duration`: there the colon after the first
// identifier is the joint first half of `::`.
bool is_named(const TreeList& parameter) {
  if (parameter.size() < 3 || !parameter[0].is_ident() || !parameter[1].is_punct(':')) return false;
  bool path_separator =
      parameter[1].as_punct()->spacing() == Spacing::Joint && parameter[2].is_punct(':');
  return !path_separator;
}

// A path ending in `HandleUntyped`: `HandleUntyped`, `scene::HandleUntyped`, ...
bool is_node_handle_type(TreeRun type) {
  while (type.size() == 1 && type[0].is_group() && type[0].as_group()->is_invisible()) {
    type = type[0].as_group()->stream().trees();
  }
  if (type.empty() || type[type.size() - 1].to_string() != "HandleUntyped") return false;
  for (size_t i = 0; i < type.size(); ++i) {
    if (!type[i].is_ident() && !type[i].is_punct(':')) return false;
  }
  return true;
}

// A name for an unnamed parameter at `position`, the node's being 0, that is
// none of the field's other parameters' names.
String unnamed(size_t position, const List<Text>& taken) {
  String name = String("__arg").append_number(position);
  auto is_taken = [&] {
    for (Text other : taken) {
      if (other == name) return true;
    }
    return false;
  };
  while (is_taken()) name += "_";
  return name;
}

}  // namespace

TreeList take_until_comma(Cursor& cursor, const kst_host* host) {
  TreeList trees(host);
  Angles angles;
  while (auto tree = cursor.next_tree()) {
    if (angles.depth() <= 0 && tree->is_punct(',')) break;
    angles.see(*tree);
    trees.push_back(*tree);
  }
  return trees;
}

Parameters read_parameters(const Group& group, const TokenTree& field, const TreeList& return_type,
                           TreeRun parts) {
  const kst_host* host = group.host();
  List<TreeList> split;
  Cursor cursor = group.cursor();
  while (!cursor.at_end()) split.push_back(take_until_comma(cursor, host));

  String name(field.to_string());
  if (split.empty() || !is_named(split[0]) || !is_node_handle_type(TreeRun(split[0]).from(2))) {
    Span at = split.empty() || split[0].empty() ? group.span() : split[0][0].span();
    fail({"field `", name, "` must take the node handle first, as `node: HandleUntyped`, found `",
          group.to_string(), "`"},
         at);
  }
  List<Text> taken;
  for (size_t position = 1; position < split.size(); ++position) {
    if (split[position].empty()) {
      fail({"field `", name, "` has an empty parameter in `", group.to_string(), "`"},
           group.span());
    }
    if (is_named(split[position])) taken.push_back(split[position][0].to_string());
  }

  // The method's elision ties an elided lifetime of its result to `&self`;
  // the field's type ties it to the one lifetime of its parameters. Where
  // they differ, the method names that lifetime: a new one, `'a`, for an
  // elided one, or the one that the parameters name.
  Parameters parameters{TreeList(host), TreeList(host), TreeList(host), none};
  Optional<TreeList> lifetime;
  bool fresh = false;
  Lifetimes in_result;
  count_lifetimes(return_type, in_result);
  if (in_result.elided != 0) {
    Lifetimes in_parameters;
    for (size_t position = 1; position < split.size(); ++position) {
      size_t type = is_named(split[position]) ? 2 : 0;
      count_lifetimes(TreeRun(split[position]).from(type), in_parameters);
    }
    fresh = in_parameters.elided == 1 && in_parameters.named == 0;
    if (fresh) {
      lifetime = TreeList(host);
      lifetime->push_back(parts[3]);
      lifetime->push_back(parts[4]);
      for (size_t i = 2; i < 6; ++i) parameters.generics.push_back(parts[i]);
    } else if (in_parameters.elided == 0 && in_parameters.named == 1) {
      lifetime = in_parameters.first_named;
    }
  }

  for (size_t position = 1; position < split.size(); ++position) {
    const TreeList& parameter = split[position];
    bool named = is_named(parameter);
    TokenTree name_tree = parameter[0];
    if (!named || name_tree.to_string() == "_") {
      name_tree = Ident::make(host, unnamed(position, taken), Span::call_site());
    }
    parameters.parameters.push_back(parts[0]);
    parameters.parameters.push_back(name_tree);
    parameters.parameters.push_back(parts[1]);
    TreeRun type = TreeRun(parameter).from(named ? 2 : 0);
    copy_type(type, fresh ? &*lifetime : nullptr, parameters.parameters);
    parameters.arguments.push_back(parts[0]);
    parameters.arguments.push_back(name_tree);
  }
  TreeList result(host);
  if (copy_type(return_type, lifetime ? &*lifetime : nullptr, result)) {
    parameters.return_type = move(result);
  }
  return parameters;
}

}  // namespace kst
