#include "library/macros/capability_trait/lifetimes.h"

#include "library/macros/shared/excerpt.h"
#include "library/macros/shared/reading.h"

namespace kst {
namespace {

bool is_lifetime_at(TreeRun trees, size_t i) {
  return i + 1 < trees.size() && trees[i].is_punct('\'') && trees[i + 1].is_ident();
}

// Where a function pointer or an `Fn` trait opens a scope of its own, whose
// elided lifetimes are its own: `fn(...)`, `Fn(...)`, `FnMut(...)`,
// `FnOnce(...)` and what follows their `->`, and a `for<...>` binder.
bool opens_own_scope(TreeRun trees, size_t i) {
  if (!trees[i].is_ident() || i + 1 >= trees.size()) return false;
  Text word = text_of(trees[i]);
  TokenTree after = trees[i + 1];
  if (word == "for") return after.is_punct('<');
  auto group = after.as_group();
  if (!group || group->delimiter() != Delimiter::Parenthesis) return false;
  return word == "fn" || word == "Fn" || word == "FnMut" || word == "FnOnce";
}

// Past the scope that opens at `i`: a binder's `<...>`, or the parameters of
// a function and its return type, up to a comma or `+` outside brackets.
size_t past_own_scope(TreeRun trees, size_t i) {
  size_t at = i + 1;
  if (text_of(trees[i]) == "for") {
    Angles angles;
    do {
      angles.see(trees[at++]);
    } while (at < trees.size() && angles.depth() > 0);
    return at;
  }
  ++at;  // the parameters
  if (at + 1 < trees.size() && trees[at].is_punct('-') && trees[at + 1].is_punct('>')) {
    Angles angles;
    for (; at < trees.size(); ++at) {
      if (angles.depth() <= 0 && (trees[at].is_punct(',') || trees[at].is_punct('+'))) break;
      angles.see(trees[at]);
    }
  }
  return at;
}

// Whether a type has a `+` outside its groups and angle brackets: `dyn A + B`.
bool has_bounds(TreeRun type) {
  Angles angles;
  for (size_t i = 0; i < type.size(); ++i) {
    if (angles.depth() <= 0 && type[i].is_punct('+')) return true;
    angles.see(type[i]);
  }
  return false;
}

}  // namespace

// Counts the lifetimes of `type`, at any depth but in scopes of their own,
// into `count`. Walks the groups with a stack of its own, as a type may nest
// deeper than the stack of a thread would take.
void count_lifetimes(TreeRun type, Lifetimes& count) {
  struct Level {
    TreeRun trees;
    size_t next;
  };
  List<Level> levels{{type, 0}};
  while (!levels.empty()) {
    TreeRun trees = levels.back().trees;
    size_t& i = levels.back().next;
    if (i >= trees.size()) {
      levels.pop_back();
      continue;
    }
    if (opens_own_scope(trees, i)) {
      i = past_own_scope(trees, i);
    } else if (is_lifetime_at(trees, i)) {
      if (text_of(trees[i + 1]) == "_") {
        ++count.elided;
      } else if (++count.named == 1) {
        count.first_named = TreeList(trees.host());
        count.first_named->push_back(trees[i]);
        count.first_named->push_back(trees[i + 1]);
      }
      i += 2;
    } else if (trees[i].is_punct('&') && !is_lifetime_at(trees, i + 1)) {
      ++count.elided;
      ++i;
    } else if (auto group = trees[i++].as_group()) {
      levels.push_back({group->trees(), 0});
    }
  }
}

// Copies a type to `out`, with every elided lifetime outside scopes of their
// own written as `lifetime` when one is given, and every `Self`, at any
// depth, as `self_type`; gives whether anything changed, and adds the elided
// lifetimes outside scopes of their own to `elided`, as count_lifetimes
// counts them: a type copied anyway needs no count of its own, which would
// open its groups a second time. The parser reads an invisible group that
// the macro gives back as if it were not there, so one after `&` or `*const`
// whose type has bounds, `&$t` for `dyn A + B`, is made a parenthesised
// group, which keeps its meaning. Walks the groups with a stack of its own,
// as count_lifetimes does.
bool copy_type(TreeRun type, const TreeList* lifetime, const TokenTree& self_type, TreeList& out,
               size_t& elided) {
  // The type, and each group open in it. A level's trees are copied onto
  // `out` after those of the levels around it; when a group closes, they
  // give way to the group, as it was or made anew around them.
  struct Level {
    TreeRun trees;
    size_t next;
    size_t start;                // where its trees begin in `out`
    bool parenthesised = false;  // an invisible group that becomes `(...)`
    bool outside = false;        // outside scopes of their own
    bool changed = false;
    bool after_pointer = false;  // after `&`, `&mut`, `&'a`, `*const`, `*mut`
    size_t own_scope_end = 0;    // the trees before it are in a scope of their own
  };
  const kst_host* host = type.host();
  Level whole{type, 0, out.size(), false, true};
  List<Level> groups;  // innermost last; a type of no groups allocates none
  for (;;) {
    Level& level = groups.empty() ? whole : groups.back();
    TreeRun trees = level.trees;
    size_t i = level.next;
    if (i >= trees.size()) {
      if (groups.empty()) break;
      Level done = level;
      groups.pop_back();
      Level& outer = groups.empty() ? whole : groups.back();
      Group group = *outer.trees[outer.next - 1].as_group();  // the group just read
      if (done.changed || done.parenthesised) {
        TokenStream stream = TokenStream::empty(host);
        stream.push(TreeRun(out).from(done.start));
        out.truncate(done.start);
        out.push_back(
            Group::make(done.parenthesised ? Delimiter::Parenthesis : group.delimiter(), stream));
        outer.changed = true;
      } else {
        out.truncate(done.start);
        out.push_back(group);
      }
      continue;
    }
    bool pointer = level.after_pointer;
    level.after_pointer = false;
    level.next = i + 1;
    if (level.outside && i >= level.own_scope_end && opens_own_scope(trees, i)) {
      level.own_scope_end = past_own_scope(trees, i);
    }
    bool outside = level.outside && i >= level.own_scope_end;
    TokenTree tree = trees[i];
    if (is_lifetime_at(trees, i)) {
      bool is_elided = outside && text_of(trees[i + 1]) == "_";
      elided += is_elided;
      bool written = is_elided && lifetime;
      out.push_back(written ? (*lifetime)[0] : tree);
      out.push_back(written ? (*lifetime)[1] : trees[i + 1]);
      level.changed = level.changed || written;
      level.after_pointer = pointer;
      level.next = i + 2;
    } else if (tree.is_punct('&') || tree.is_punct('*')) {
      out.push_back(tree);
      if (outside && tree.is_punct('&') && !is_lifetime_at(trees, i + 1)) {
        ++elided;
        if (lifetime) {
          out.push_back((*lifetime)[0]);
          out.push_back((*lifetime)[1]);
          level.changed = true;
        }
      }
      level.after_pointer = true;
    } else if (auto group = tree.as_group()) {
      TreeRun inner = group->trees();
      bool parenthesised = group->is_invisible() && pointer && has_bounds(inner);
      groups.push_back({inner, 0, out.size(), parenthesised, outside});
    } else if (is_word(tree, "Self")) {
      out.push_back(self_type);
      level.changed = true;
    } else {
      out.push_back(tree);
      level.after_pointer = pointer && (is_word(tree, "mut") || is_word(tree, "const"));
    }
  }
  return whole.changed;
}

}  // namespace kst
