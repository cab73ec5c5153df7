#include "library/macros/capability_trait/parameters.h"

#include "library/macros/capability_trait/lifetimes.h"
#include "library/macros/shared/excerpt.h"
#include "library/macros/shared/reading.h"

namespace kst {
namespace {

// `name: Type` or `_: Type`, as opposed to a bare type, which may begin with
// a path such as `std::time::Duration`: there the colon after the first
// identifier is the joint first half of `::`.
bool is_named(TreeRun parameter) {
  if (parameter.size() < 3 || !parameter[0].is_ident() || !parameter[1].is_punct(':')) return false;
  bool path_separator =
      parameter[1].as_punct()->spacing() == Spacing::Joint && parameter[2].is_punct(':');
  return !path_separator;
}

// A path ending in `HandleUntyped`: `HandleUntyped`, `scene::HandleUntyped`, ...
bool is_node_handle_type(TreeRun type) {
  while (type.size() == 1 && type[0].is_group() && type[0].as_group()->is_invisible()) {
    type = type[0].as_group()->trees();
  }
  if (type.empty() || !is_word(type[type.size() - 1], "HandleUntyped")) return false;
  for (size_t i = 0; i < type.size(); ++i) {
    if (!type[i].is_ident() && !type[i].is_punct(':')) return false;
  }
  return true;
}

// The names that a field's types use, at any depth: the identifiers, and
// apart from them the names of lifetimes (`a` of `'a`), which a name that
// the methods make must not repeat. Walks the groups with a stack of its
// own, as count_lifetimes does.
struct UsedNames {
  TextSet identifiers;
  TextSet lifetimes;

  void add(TreeRun type) {
    List<TreeRun> runs{type};
    while (!runs.empty()) {
      TreeRun trees = runs.back();
      runs.pop_back();
      for (size_t i = 0; i < trees.size(); ++i) {
        if (auto group = trees[i].as_group()) {
          runs.push_back(group->trees());
        } else if (trees[i].is_ident()) {
          bool lifetime = i > 0 && trees[i - 1].is_punct('\'');
          (lifetime ? lifetimes : identifiers).insert(unraw(text_of(trees[i])));
        }
      }
    }
  }
};

// `base`, followed by as many `_` as it takes to be none of `used`.
String unused_name(String base, const TextSet& used) {
  while (used.contains(base)) base += "_";
  return base;
}

// How many of `trees` come before the first comma outside angle brackets,
// all of them when there is none; `angles` goes on from the trees before.
size_t before_comma(TreeRun trees, Angles& angles) {
  for (size_t count = 0; count < trees.size(); ++count) {
    TokenTree tree = trees[count];
    if (angles.depth() <= 0 && tree.is_punct(',')) return count;
    angles.see(tree);
  }
  return trees.size();
}

// One parameter of a function pointer's type.
struct Parameter {
  TreeRun trees;
  bool named;  // see is_named

  TreeRun type() const { return trees.from(named ? 2 : 0); }
};

// The parameters of a parameter list: its trees split at the commas outside
// angle brackets, a comma after the last one ending it.
List<Parameter> split_parameters(TreeRun trees) {
  List<Parameter> split;
  while (!trees.empty()) {
    Angles angles;
    size_t count = before_comma(trees, angles);
    TreeRun parameter(trees.host(), trees.data(), count);
    split.push_back({parameter, is_named(parameter)});
    trees = trees.from(count < trees.size() ? count + 1 : count);
  }
  return split;
}

// A hash of a text (FNV-1a).
size_t hash_of(Text text) {
  uint64_t hash = 14695981039346656037u;
  for (size_t i = 0; i < text.size(); ++i) {
    hash = (hash ^ static_cast<unsigned char>(text[i])) * 1099511628211u;
  }
  return static_cast<size_t>(hash);
}

}  // namespace

TreeList take_until_comma(Cursor& cursor, const kst_host* host) {
  TreeList taken(host);
  Angles angles;
  // A run of trees at a time, as the cursor shows them.
  for (TreeRun trees = cursor.peek_trees(); !trees.empty(); trees = cursor.peek_trees()) {
    size_t count = before_comma(trees, angles);
    taken.append(TreeRun(host, trees.data(), count));
    bool comma = count < trees.size();
    cursor.skip_trees(comma ? count + 1 : count);
    if (comma) break;
  }
  return taken;
}

bool TextSet::insert(Text text) {
  if (2 * (size_ + 1) > slots_.size()) {
    // Grown to twice the room, or to eight slots at first, each text placed anew.
    List<Text> old = move(slots_);
    size_t count = old.empty() ? 8 : 2 * old.size();
    slots_.resize(count);
    for (Text kept : old) {
      if (kept.data() != nullptr) slots_[slot_of(kept)] = kept;
    }
  }
  Text& slot = slots_[slot_of(text)];
  if (slot.data() != nullptr) return false;
  slot = text.data() != nullptr ? text : Text("");
  ++size_;
  return true;
}

bool TextSet::contains(Text text) const {
  return !slots_.empty() && slots_[slot_of(text)].data() != nullptr;
}

size_t TextSet::slot_of(Text text) const {
  size_t mask = slots_.size() - 1;
  size_t at = hash_of(text) & mask;
  while (slots_[at].data() != nullptr && slots_[at] != text) at = (at + 1) & mask;
  return at;
}

Parameters read_parameters(const Group& group, const TokenTree& field, const TreeList& return_type,
                           const TokenTree& self_type, const ParameterPieces& pieces) {
  const kst_host* host = group.host();
  List<Parameter> split = split_parameters(group.trees());

  Text name = text_of(field);
  if (split.empty() || !split[0].named || !is_node_handle_type(split[0].type())) {
    Span at = split.empty() || split[0].trees.empty() ? group.span() : split[0].trees[0].span();
    fail({"field `", excerpt(name).view(),
          "` must take the node handle first, as `node: HandleUntyped`, found `",
          excerpt(group).view(), "`"},
         at);
  }
  // A parameter keeps its name, unless it has none, or `_`, or the name of
  // one before it: a function pointer's type may repeat a name, a method's
  // parameters may not.
  TextSet kept;
  List<size_t> renamed;  // the positions of those that do not, in order
  for (size_t position = 1; position < split.size(); ++position) {
    const Parameter& parameter = split[position];
    if (parameter.trees.empty()) {
      fail({"field `", excerpt(name).view(), "` has an empty parameter in `", excerpt(group).view(),
            "`"},
           group.span());
    }
    Text own = parameter.named ? unraw(text_of(parameter.trees[0])) : "_";
    // The last name is only looked for: a field of one parameter after the
    // node fills no set.
    bool last = position + 1 == split.size();
    if (own == "_" || (last ? kept.contains(own) : !kept.insert(own))) renamed.push_back(position);
  }

  // The method's elision ties an elided lifetime of its result to `&self`;
  // the field's type ties it to the one lifetime of its parameters. Where
  // they differ, the method names that lifetime: a new one, `'a`, for an
  // elided one, or the one that the parameters name. The result is copied,
  // its elided lifetimes counted as it is, before that is known, and copied
  // again where the method names one.
  Parameters parameters{TreeList(host), TreeList(host), TreeList(host), none};
  Optional<TreeList> lifetime;
  bool fresh = false;
  TreeList result(host);
  size_t elided_in_result = 0;
  bool result_changed = copy_type(return_type, nullptr, self_type, result, elided_in_result);
  if (elided_in_result != 0) {
    Lifetimes in_parameters;
    for (size_t position = 1; position < split.size(); ++position) {
      count_lifetimes(split[position].type(), in_parameters);
    }
    fresh = in_parameters.elided == 1 && in_parameters.named == 0;
    if (!fresh && in_parameters.elided == 0 && in_parameters.named == 1) {
      lifetime = in_parameters.first_named;
    }
  }

  // The names made are none that the field's types use, which a method's
  // lifetime or parameter would shadow or repeat.
  UsedNames used;
  if (!renamed.empty() || fresh) {
    for (size_t position = 1; position < split.size(); ++position) used.add(split[position].trees);
    used.add(return_type);
  }
  if (fresh) {
    lifetime = TreeList(host);
    // A lifetime's trees: its quote, then its name, which must be one that
    // the types do not use.
    TokenTree quote = pieces.lifetime[0];
    TokenTree lifetime_name = pieces.lifetime[1];
    lifetime->push_back(quote);
    if (used.lifetimes.contains(text_of(lifetime_name))) {
      lifetime->push_back(Ident::make(host, unused_name(text_of(lifetime_name), used.lifetimes),
                                      Span::call_site()));
    } else {
      lifetime->push_back(lifetime_name);
    }
    parameters.generics.push_back(pieces.open_angle);
    parameters.generics.append(*lifetime);
    parameters.generics.push_back(pieces.close_angle);
  }

  size_t next_renamed = 0;
  size_t elided_in_parameters = 0;  // counted above, with their named lifetimes
  for (size_t position = 1; position < split.size(); ++position) {
    const Parameter& parameter = split[position];
    TokenTree name_tree = parameter.trees[0];
    if (next_renamed < renamed.size() && renamed[next_renamed] == position) {
      ++next_renamed;
      String made = unused_name(String("__arg").append_number(position), used.identifiers);
      name_tree = Ident::make(host, made, Span::call_site());
    }
    parameters.parameters.push_back(pieces.comma);
    parameters.parameters.push_back(name_tree);
    parameters.parameters.push_back(pieces.colon);
    copy_type(parameter.type(), fresh ? &*lifetime : nullptr, self_type, parameters.parameters,
              elided_in_parameters);
    parameters.arguments.push_back(pieces.comma);
    parameters.arguments.push_back(name_tree);
  }
  if (lifetime) {
    result = TreeList(host);
    result_changed = copy_type(return_type, &*lifetime, self_type, result, elided_in_result);
  }
  if (result_changed) parameters.return_type = move(result);
  return parameters;
}

}  // namespace kst
