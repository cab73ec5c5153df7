#include "tools/expand/in_place.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <tuple>
#include <unordered_map>
#include <utility>

#include "hosts/standalone/forest.h"
#include "hosts/standalone/host.h"
#include "library/lexer/lexer.h"
#include "library/tokens/token.h"
#include "tools/expand/pretty.h"
#include "tools/expand/trees.h"

namespace kst::expand {
namespace {

using lex::Token;
using lex::TokenKind;
using Tokens = kst::List<Token>;

// A byte range of a text.
struct Range {
  uint32_t begin = 0;
  uint32_t end = 0;
};

std::string_view slice(std::string_view text, Range range) {
  return text.substr(range.begin, range.end - range.begin);
}

size_t registry_index(std::string_view name) { return *standalone::find_macro(name); }

// ---------------------------------------------------------------------------
// Names in scope
//
// Whether an attribute or a derive is one of the library's macros depends on
// the names in scope, as rustc resolves them: `kestrelon::main` reaches the
// macro through the crate, or through a name given to it (`use kestrelon as k`,
// `extern crate kestrelon as k`); `main` names it where `use kestrelon::main`
// (`{main as entry}`, `*`) brings it. A module (the file, `mod m {...}`) sees
// its own names, and through `use super::*` those of the module around it; a
// block also sees the names of the scope around it; every module sees the
// macros of a `#[macro_use] extern crate`. Names come from `use` and
// `extern crate` declarations and from `mod` items; the names that other
// macros bring are not known.

enum class Meaning : uint8_t { Main, Test, CapabilityTrait, Crate, Other };

std::optional<Meaning> macro_named(std::string_view name) {
  if (name == "main") return Meaning::Main;
  if (name == "test") return Meaning::Test;
  if (name == "CapabilityTrait") return Meaning::CapabilityTrait;
  return std::nullopt;
}

// Where a name is looked up: among macros (an attribute's name) or among
// types (the first segment of a path: a crate, a module).
enum class Namespace : uint8_t { Macro, Type };

struct Binding {
  Meaning meaning;
  bool glob;  // brought by a `*` import, which a name of the prelude makes ambiguous
};

struct Scope {
  static constexpr uint32_t kNone = UINT32_MAX;
  uint32_t outer = kNone;   // a block: the scope around it
  uint32_t module = kNone;  // the module that the scope is in; a module's is itself
  uint32_t parent = kNone;  // a module: the module around it
  std::map<std::string, Meaning, std::less<>> macros;
  std::map<std::string, Meaning, std::less<>> types;
  bool framework_glob = false;  // `use kestrelon::*`
  bool super_glob = false;      // a module's `use super::*`
};

class Scopes {
 public:
  uint32_t module(uint32_t parent) {
    Scope scope;
    scope.module = static_cast<uint32_t>(scopes_.size());
    scope.parent = parent;
    scopes_.push_back(std::move(scope));
    return scopes_.back().module;
  }
  uint32_t block(uint32_t outer) {
    Scope scope;
    scope.outer = outer;
    scope.module = scopes_[outer].module;
    scopes_.push_back(std::move(scope));
    return static_cast<uint32_t>(scopes_.size() - 1);
  }
  Scope& operator[](uint32_t id) { return scopes_[id]; }
  const Scope& operator[](uint32_t id) const { return scopes_[id]; }

  // `#[macro_use] extern crate NAME`: the framework's macros, or another
  // crate's, which the expander does not know, are names of every module.
  void macro_use(bool framework) { (framework ? framework_macro_use_ : other_macro_use_) = true; }
  // Whether a name that no scope gives may still be some crate's macro.
  bool may_be_unknown_macro() const { return other_macro_use_; }

  std::optional<Binding> find(uint32_t scope, Namespace space, std::string_view name) const {
    bool glob = false;
    for (uint32_t s = scope; s != Scope::kNone;) {
      const Scope& here = scopes_[s];
      const auto& names = space == Namespace::Macro ? here.macros : here.types;
      if (auto found = names.find(name); found != names.end()) return Binding{found->second, glob};
      if (here.framework_glob && space == Namespace::Macro) {
        if (auto macro = macro_named(name)) return Binding{*macro, true};
      }
      if (here.outer != Scope::kNone) {
        s = here.outer;
      } else if (here.super_glob) {
        s = here.parent;
        glob = true;
      } else {
        break;
      }
    }
    if (framework_macro_use_ && space == Namespace::Macro) {
      if (auto macro = macro_named(name)) return Binding{*macro, false};
    }
    return std::nullopt;
  }

  // Whether a path's first segment is the framework's crate.
  bool is_crate(uint32_t scope, bool global, std::string_view first) const {
    if (global) return first == "kestrelon";
    if (auto found = find(scope, Namespace::Type, first)) return found->meaning == Meaning::Crate;
    return first == "kestrelon";  // the extern prelude
  }

  // The macro that an attribute's path (`::` first when `global`) names.
  std::optional<Binding> attribute(uint32_t scope, bool global,
                                   const std::vector<std::string_view>& path) const {
    if (path.size() == 1 && !global) return find(scope, Namespace::Macro, path[0]);
    if (path.size() == 2 && is_crate(scope, global, path[0])) {
      if (auto macro = macro_named(path[1])) return Binding{*macro, false};
    }
    return std::nullopt;
  }

 private:
  std::vector<Scope> scopes_;
  bool framework_macro_use_ = false;
  bool other_macro_use_ = false;
};

// One name that a `use` or `extern crate` declaration brings.
struct Import {
  std::string_view name;  // empty for a glob
  bool global = false;    // the path begins with `::`, or names a crate
  std::vector<std::string_view> path;
  bool module = false;     // `mod name`: a module of the name, which hides a crate of it
  bool macro_use = false;  // `#[macro_use] extern crate`
};

// Gives `import` its meaning in `scope`.
void bind(Scopes& scopes, uint32_t scope, const Import& import) {
  Scope& here = scopes[scope];
  if (import.macro_use) scopes.macro_use(import.path[0] == "kestrelon");
  if (import.module) {
    here.types[std::string(import.name)] = Meaning::Other;
    return;
  }
  bool crate_first = !import.path.empty() && scopes.is_crate(scope, import.global, import.path[0]);
  if (import.name.empty()) {  // `path::*`
    if (import.path.size() == 1 && crate_first) here.framework_glob = true;
    bool super = import.path.size() == 1 && !import.global && import.path[0] == "super";
    if (super && here.outer == Scope::kNone) here.super_glob = true;
    return;
  }
  std::string name(import.name);
  if (import.path.size() == 1 && crate_first) {
    here.types[name] = Meaning::Crate;
    return;
  }
  std::optional<Meaning> macro;
  if (import.path.size() == 2 && crate_first) macro = macro_named(import.path[1]);
  here.macros[name] = macro.value_or(Meaning::Other);
  if (!macro) here.types[name] = Meaning::Other;
}

// ---------------------------------------------------------------------------
// Finding the uses

struct Attribute {
  Range text;           // `#[...]` or a doc comment
  bool derive = false;  // `#[derive(...)]`
};

struct Use {
  enum class Kind : uint8_t {
    Macro,       // one of the library's macros
    Unresolved,  // a name of the macros' that no import gives, which rustc cannot find
  };
  Kind kind = Kind::Macro;
  const char* unresolved = "";  // what rustc says of an unresolved name
  size_t macro = 0;             // index in the library's registry
  size_t attribute = 0;         // index in Item::attributes
  // Where a failure is reported: an attribute macro's `#`, a derive's path;
  // an unresolved name.
  uint32_t report = 0;
  Range arguments;         // an attribute macro's arguments, inside their delimiters or after `=`
  bool key_value = false;  // `#[kestrelon::main = "..."]`
  std::optional<uint32_t> ambiguous;  // `#[test]` of a `*` import: where the name is
  Range removal;                      // a derive: the text that takes it out of its derive list
  bool only_entry = false;            // a derive: nothing else is in that list
};

struct Item {
  std::vector<Attribute> attributes;  // its outer attributes, in order
  Range text;                         // from its first attribute to its end
  std::vector<Use> uses;              // in the order of its attributes
  uint32_t scope = 0;                 // the scope of its names
  bool top_level = false;             // in the text's outermost list of tokens
  // Where its failures come among the others: as rustc expands, an item
  // before the items inside it, the output of an expansion right after it.
  std::vector<uint32_t> order;
  bool put_off = false;  // it, or the item whose output it is, waits for rustc's last round
};

// Finds the items of a text that carry a use of the macros, and the names in
// scope of each.
class Scanner {
 public:
  // `scope` is the scope of the text's outermost tokens; `declare` whether
  // the text's declarations are read into it.
  Scanner(std::string_view text, const Tokens& tokens, Scopes& scopes, uint32_t scope, bool declare)
      : text_(text), tokens_(tokens), scopes_(scopes), scope_(scope), declare_(declare) {}

  // Whether the text calls macros other than the library's, as far as
  // items() has read it: `m!(...)`, `#[derive(...)]`, `#[test]`.
  bool invokes_macros() const { return invokes_macros_; }
  // What the expander leaves as written where rustc may not: each at an
  // offset of the text, as far as items() has read it.
  const std::vector<std::pair<uint32_t, std::string>>& notes() const { return notes_; }

  std::vector<Item> items() {
    struct List {
      size_t begin;
      size_t end;
      uint32_t scope;
    };
    std::vector<Item> found;
    if (declare_) declare(0, tokens_.size(), scope_);
    std::vector<List> lists{{0, tokens_.size(), scope_}};  // token lists to scan
    while (!lists.empty()) {
      List list = lists.back();
      lists.pop_back();
      bool top = list.begin == 0 && list.end == tokens_.size();
      for (size_t i = list.begin; i < list.end;) {
        if (attribute_end(i, list.end) != i) {
          // The item's own tokens are scanned on: it may nest items.
          i = read_item(i, list.end, list.scope, top, found);
          continue;
        }
        if (tokens_[i].kind == TokenKind::Open) {
          if (!is_macro_input(i)) {
            lists.push_back({i + 1, tokens_[i].match, scope_of(i, list.scope)});
          } else if (punct_at(i - 1, '!') && i >= 2 && word(i - 2) != "macro_rules") {
            invokes_macros_ = true;  // `m!(...)`
          }
          i = tokens_[i].match;
        }
        ++i;
      }
    }
    return found;
  }

 private:
  bool punct_at(size_t i, char c) const {
    return i < tokens_.size() && tokens_[i].kind == TokenKind::Punct &&
           text_[tokens_[i].begin] == c;
  }
  bool is_path_colons(size_t i, size_t end) const {
    return i + 1 < end && punct_at(i, ':') && tokens_[i].joint && punct_at(i + 1, ':');
  }
  bool is_open(size_t i, char c) const {
    return i < tokens_.size() && tokens_[i].kind == TokenKind::Open && text_[tokens_[i].begin] == c;
  }
  std::string_view word(size_t i) const {
    if (i >= tokens_.size()) return "";
    const Token& token = tokens_[i];
    return token.kind == TokenKind::Ident ? text_.substr(token.begin, token.end - token.begin) : "";
  }

  // The scope of the tokens inside the group that opens at `open`: a new one
  // for a module, and for a block that declares names.
  uint32_t scope_of(size_t open, uint32_t scope) {
    if (!is_open(open, '{')) return scope;
    if (open >= 2 && word(open - 2) == "mod" && !word(open - 1).empty()) {
      uint32_t module = scopes_.module(scopes_[scope].module);
      declare(open + 1, tokens_[open].match, module);
      return module;
    }
    std::vector<Import> imports = declarations(open + 1, tokens_[open].match);
    if (imports.empty()) return scope;
    uint32_t block = scopes_.block(scope);
    bind_all(block, imports);
    return block;
  }

  // Reads the declarations of names in the token list [begin, end) into `scope`.
  void declare(size_t begin, size_t end, uint32_t scope) {
    bind_all(scope, declarations(begin, end));
  }

  void bind_all(uint32_t scope, const std::vector<Import>& imports) {
    // Twice, so that a name given to the crate serves the imports through it
    // (`use kestrelon as k; use k::main;`), in whatever order they are written.
    for (int pass = 0; pass < 2; ++pass) {
      for (const Import& import : imports) bind(scopes_, scope, import);
    }
  }

  // The names that the declarations at the top level of [begin, end) bring:
  // `use` and `extern crate` declarations, and modules, which hide a crate
  // of their name.
  std::vector<Import> declarations(size_t begin, size_t end) const {
    std::vector<Import> imports;
    bool macro_use = false;  // the item being read has `#[macro_use]`
    for (size_t k = begin; k < end; ++k) {
      if (punct_at(k, '#') && is_open(k + 1, '[')) {
        size_t close = tokens_[k + 1].match;
        macro_use = macro_use || (word(k + 2) == "macro_use" && k + 3 == close);
        k = close;
        continue;
      }
      bool item_macro_use = macro_use;
      macro_use = macro_use && tokens_[k].kind == TokenKind::DocComment;
      if (tokens_[k].kind == TokenKind::Open) {
        k = tokens_[k].match;
        continue;
      }
      std::string_view keyword = word(k);
      if (keyword == "use") {
        read_use(k, end, imports);
      } else if (keyword == "extern" && word(k + 1) == "crate" && !word(k + 2).empty()) {
        bool renamed = word(k + 3) == "as" && !word(k + 4).empty();
        imports.push_back(
            {word(renamed ? k + 4 : k + 2), true, {word(k + 2)}, false, item_macro_use});
      } else if (keyword == "mod" && !word(k + 1).empty()) {
        imports.push_back({word(k + 1), false, {}, true});
      }
    }
    return imports;
  }

  // The imports of the `use` declaration whose `use` is at `k`, with `k`
  // moved to its `;`. Nested groups `a::{b, c::{d}}` are read with a stack.
  void read_use(size_t& k, size_t end, std::vector<Import>& out) const {
    size_t first = k + 1;
    bool starts_path = !word(first).empty() || is_path_colons(first, end) || is_open(first, '{');
    if (!starts_path) return;  // `use<'a>`, a bound that captures lifetimes
    size_t last = first;
    while (last < end && !punct_at(last, ';')) {
      if (tokens_[last].kind == TokenKind::Open) last = tokens_[last].match;
      ++last;
    }
    k = last;
    struct Trees {
      std::vector<std::string_view> prefix;
      bool global;
      size_t begin;
      size_t end;
    };
    std::vector<Trees> pending{{{}, false, first, last}};
    while (!pending.empty()) {
      Trees trees = std::move(pending.back());
      pending.pop_back();
      for (size_t i = trees.begin; i < trees.end; ++i) {  // one use tree, up to its `,`
        std::vector<std::string_view> path = trees.prefix;
        bool global = trees.global;
        if (path.empty() && !global && is_path_colons(i, trees.end)) {
          global = true;
          i += 2;
        }
        bool nested = false;
        while (i < trees.end) {
          if (is_open(i, '{')) {
            pending.push_back({path, global, i + 1, tokens_[i].match});
            i = tokens_[i].match + 1;
            nested = true;
            break;
          }
          if (punct_at(i, '*')) {
            out.push_back({"", global, path});
            ++i;
            nested = true;
            break;
          }
          if (word(i).empty()) break;
          path.push_back(word(i++));
          if (!is_path_colons(i, trees.end)) break;
          i += 2;
        }
        if (!nested && !path.empty()) {
          std::string_view name = path.back();
          if (word(i) == "as" && !word(i + 1).empty()) {
            name = word(i + 1);
            i += 2;
          }
          if (path.back() == "self") {  // `a::{self}`: `a` itself
            path.pop_back();
            if (name == "self" && !path.empty()) name = path.back();
          }
          if (!path.empty() && name != "_" && name != "self") out.push_back({name, global, path});
        }
        while (i < trees.end && !punct_at(i, ',')) {
          if (tokens_[i].kind == TokenKind::Open) i = tokens_[i].match;
          ++i;
        }
      }
    }
  }

  // Just past the outer attribute that begins at `i`, or `i` when none does.
  size_t attribute_end(size_t i, size_t end) const {
    if (i >= end) return i;
    if (tokens_[i].kind == TokenKind::DocComment) return tokens_[i].inner ? i : i + 1;
    if (punct_at(i, '#') && i + 1 < end && is_open(i + 1, '[')) return tokens_[i + 1].match + 1;
    return i;
  }

  // A group that a macro receives as tokens: `m!(...)`, `macro_rules! m {...}`.
  bool is_macro_input(size_t open) const {
    return (open >= 1 && punct_at(open - 1, '!')) ||
           (open >= 2 && tokens_[open - 1].kind == TokenKind::Ident && punct_at(open - 2, '!'));
  }

  // The last token of the item that begins at `i`: its body `{...}` at the
  // top level (not a `{...}` among generic arguments) or its `;`.
  size_t item_last(size_t i, size_t end) const {
    long angles = 0;
    for (size_t k = i; k < end; ++k) {
      if (tokens_[k].kind == TokenKind::Open) {
        if (is_open(k, '{') && angles <= 0) return tokens_[k].match;
        k = tokens_[k].match;
      } else if (punct_at(k, ';') && angles <= 0) {
        return k;
      } else if (punct_at(k, '<')) {
        ++angles;
      } else if (punct_at(k, '>')) {
        bool arrow =
            k > i && tokens_[k - 1].joint && (punct_at(k - 1, '-') || punct_at(k - 1, '='));
        if (!arrow) --angles;
      }
    }
    return end - 1;
  }

  // Reads the attributes from `i` and the item after them; keeps the item
  // when it carries a use. Returns the index of the item's first token.
  size_t read_item(size_t i, size_t end, uint32_t scope, bool top, std::vector<Item>& found) const {
    Item item;
    item.scope = scope;
    item.top_level = top;
    size_t first = i;
    for (size_t after = attribute_end(i, end); after != i; after = attribute_end(i, end)) {
      item.attributes.push_back({{tokens_[i].begin, tokens_[after - 1].end}});
      if (tokens_[i].kind != TokenKind::DocComment) read_uses(i, scope, item);
      i = after;
    }
    if (i == end) return i;  // attributes on nothing
    item.text = {tokens_[first].begin, tokens_[item_last(i, end)].end};
    if (!item.uses.empty()) found.push_back(std::move(item));
    return i;
  }

  // A path `a::b`, `::a::b`: its segments, with `k` moved past it.
  std::vector<std::string_view> read_path(size_t& k, size_t end) const {
    std::vector<std::string_view> segments;
    if (is_path_colons(k, end)) k += 2;
    while (k < end && tokens_[k].kind == TokenKind::Ident) {
      segments.push_back(word(k++));
      if (!is_path_colons(k, end)) break;
      k += 2;
    }
    return segments;
  }

  // The uses in the attribute `#[...]` whose `#` is at `hash`, the last of
  // `item`'s attributes.
  void read_uses(size_t hash, uint32_t scope, Item& item) const {
    size_t close = tokens_[hash + 1].match;
    size_t k = hash + 2;
    bool global = is_path_colons(k, close);
    std::vector<std::string_view> path = read_path(k, close);
    size_t attribute = item.attributes.size() - 1;
    bool delimited =
        k < close && tokens_[k].kind == TokenKind::Open && tokens_[k].match + 1 == close;
    std::optional<Binding> macro = scopes_.attribute(scope, global, path);
    if (macro && (macro->meaning == Meaning::Main || macro->meaning == Meaning::Test)) {
      bool key_value = k < close && punct_at(k, '=');
      if (k != close && !delimited && !key_value) return;  // not a macro's attribute
      Use use;
      use.macro = registry_index(macro->meaning == Meaning::Main ? "main" : "test");
      use.attribute = attribute;
      use.report = tokens_[hash].begin;
      use.key_value = key_value;
      if (delimited) {
        use.arguments = {tokens_[k].end, tokens_[close - 1].begin};
      } else if (key_value) {  // rustc hands the macro the tokens after `=`
        use.arguments = {k + 1 < close ? tokens_[k + 1].begin : tokens_[close].begin,
                         tokens_[close].begin};
      } else {
        use.arguments = {tokens_[close].begin, tokens_[close].begin};
      }
      // The prelude's `test` and a `*` import's are one name: rustc reports it
      // and takes the import's.
      if (macro->glob && macro->meaning == Meaning::Test) use.ambiguous = tokens_[hash + 2].begin;
      item.uses.push_back(use);
      return;
    }
    // `#[kestrelon(...)]` is only an attribute to main, which reads it;
    // `#[main]`, only where an import gives the name.
    if (!global && path.size() == 1 && !macro && !scopes_.may_be_unknown_macro()) {
      const char* unresolved = path[0] == "kestrelon"
                                   ? "cannot find attribute `kestrelon` in this scope"
                               : path[0] == "main" ? "cannot find attribute `main` in this scope"
                                                   : nullptr;
      if (unresolved) {
        Use use;
        use.kind = Use::Kind::Unresolved;
        use.unresolved = unresolved;
        use.attribute = attribute;
        use.report = tokens_[hash + 2].begin;
        item.uses.push_back(use);
        return;
      }
    }
    if (!global && path.size() == 1 && !macro &&
        (path[0] == "derive" || path[0] == "test" || path[0] == "bench")) {
      invokes_macros_ = true;  // one of rustc's own macros
    }
    if (!global && path.size() == 1 && path[0] == "cfg_attr" && !macro && delimited) {
      note_cfg_attr(k, scope);
    }
    if (path.size() != 1 || path[0] != "derive" || !delimited || !is_open(k, '(')) return;
    item.attributes.back().derive = true;
    std::vector<std::pair<size_t, size_t>> entries = entries_of(k);
    for (size_t e = 0; e < entries.size(); ++e) {
      auto [begin, entry_end] = entries[e];
      bool unresolved = false;
      if (!derives_capability_trait(begin, entry_end, scope, unresolved)) continue;
      Use use;
      if (unresolved) {
        use.kind = Use::Kind::Unresolved;
        use.unresolved = "cannot find derive macro `CapabilityTrait` in this scope";
      }
      use.macro = registry_index("CapabilityTrait");
      use.attribute = attribute;
      use.report = tokens_[begin].begin;
      use.only_entry = entries.size() == 1;
      if (e + 1 < entries.size()) {  // the entry, its comma and the space up to the next entry
        use.removal = {tokens_[begin].begin, tokens_[entries[e + 1].first].begin};
      } else if (e > 0) {  // the comma before the last entry, and the entry
        use.removal = {tokens_[entries[e - 1].second - 1].end, tokens_[entry_end - 1].end};
      }
      item.uses.push_back(use);
    }
  }

  // The token ranges between the commas of the group that opens at `open`.
  std::vector<std::pair<size_t, size_t>> entries_of(size_t open) const {
    size_t close = tokens_[open].match;
    std::vector<std::pair<size_t, size_t>> entries;
    for (size_t begin = open + 1, j = open + 1; j <= close; ++j) {
      if (j == close || punct_at(j, ',')) {
        if (j > begin) entries.push_back({begin, j});
        begin = j + 1;
      } else if (tokens_[j].kind == TokenKind::Open) {
        j = tokens_[j].match;
      }
    }
    return entries;
  }

  // Whether the entry [begin, end) of a derive list names CapabilityTrait;
  // `unresolved` when by a name that no import gives.
  bool derives_capability_trait(size_t begin, size_t end, uint32_t scope, bool& unresolved) const {
    size_t p = begin;
    bool global = is_path_colons(p, end);
    std::vector<std::string_view> derived = read_path(p, end);
    if (p != end || derived.empty()) return false;
    std::optional<Binding> macro = scopes_.attribute(scope, global, derived);
    unresolved = !macro && derived.size() == 1 && derived[0] == "CapabilityTrait" &&
                 !scopes_.may_be_unknown_macro();
    return unresolved || (macro && macro->meaning == Meaning::CapabilityTrait);
  }

  // Notes each use and option in the `cfg_attr(...)` that opens at `open`
  // (and in those nested in it), which the expander leaves as written: it
  // evaluates no `cfg`, where rustc would expand them, or not.
  void note_cfg_attr(size_t open, uint32_t scope) const {
    std::vector<size_t> pending{open};
    while (!pending.empty()) {
      std::vector<std::pair<size_t, size_t>> entries = entries_of(pending.back());
      pending.pop_back();
      for (size_t e = 1; e < entries.size(); ++e) {  // the predicate first, then attributes
        auto [begin, end] = entries[e];
        size_t p = begin;
        bool global = is_path_colons(p, end);
        std::vector<std::string_view> path = read_path(p, end);
        if (path.empty()) continue;
        std::string_view written =
            text_.substr(tokens_[begin].begin, tokens_[p - 1].end - tokens_[begin].begin);
        std::optional<Binding> macro = scopes_.attribute(scope, global, path);
        bool single = !global && path.size() == 1 && !macro;
        bool group = is_open(p, '(') && tokens_[p].match + 1 == end;
        if (macro && (macro->meaning == Meaning::Main || macro->meaning == Meaning::Test)) {
          note(begin, "`" + std::string(written) + "` in it is not expanded");
        } else if (single && path[0] == "kestrelon") {
          note(begin, "the option in it is not read by `kestrelon::main`");
        } else if (single && path[0] == "cfg_attr" && group) {
          pending.push_back(p);
        } else if (single && path[0] == "derive" && group) {
          for (auto [entry, entry_end] : entries_of(p)) {
            bool unresolved = false;
            if (derives_capability_trait(entry, entry_end, scope, unresolved)) {
              note(entry, "`CapabilityTrait` in it is not expanded");
            }
          }
        }
      }
    }
  }

  void note(size_t token, const std::string& what) const {
    notes_.push_back(
        {tokens_[token].begin,
         "kestrelon-expand evaluates no `cfg`, and leaves `cfg_attr(...)` as written: " + what});
  }

  std::string_view text_;
  const Tokens& tokens_;
  Scopes& scopes_;
  uint32_t scope_;
  bool declare_;
  mutable bool invokes_macros_ = false;  // noticed while reading
  mutable std::vector<std::pair<uint32_t, std::string>> notes_;
};

// ---------------------------------------------------------------------------
// Where the text's offsets were written

// A part of the text that replaces an item: text of the file moved there,
// or text that the macro generated, all of which stands at one place: the
// macro's use, or the user's token that it stands for.
struct Piece {
  uint32_t size;
  uint32_t from;  // an offset in the text being expanded: the moved text's, or where it stands
  bool moved;
};

// The text that replaces an item, with where each part of it comes from.
class Replacement {
 public:
  Replacement(std::string_view file, uint32_t use) : file_(file), use_(use) {}

  void moved(Range range) { add(slice(file_, range), range.begin, true); }
  void generated(std::string_view text) { add(text, use_, false); }
  // Generated text of a token that stands for the user's token at `from`.
  void placed(std::string_view text, uint32_t from) { add(text, from, false); }

  const std::string& text() const { return text_; }
  const std::vector<Piece>& pieces() const { return pieces_; }

 private:
  void add(std::string_view text, uint32_t from, bool moved) {
    if (text.empty()) return;
    auto size = static_cast<uint32_t>(text.size());
    text_.append(text);
    if (!pieces_.empty() && pieces_.back().moved == moved) {
      Piece& last = pieces_.back();
      if (moved ? last.from + last.size == from : last.from == from) {
        last.size += size;
        return;
      }
    }
    pieces_.push_back({size, from, moved});
  }

  std::string_view file_;
  uint32_t use_;
  std::string text_;
  std::vector<Piece> pieces_;
};

// Where each offset of the text being expanded was written in the file. The
// text before `written_` is the file's own. After it, each segment is text
// of the file that moved (its offsets map one to one) or text that a macro
// generated (every offset maps to one place: the macro's use, where rustc
// reports the macro's own tokens, or the user's token that it stands for).
// Items side by side are expanded from the last to the first, and an item's
// output right after it, so the segments nearest `written_` are the ones
// that change: they are kept last.
class SourceMap {
 public:
  explicit SourceMap(uint32_t size) : written_(size) {}

  // Where `offset` of the text was written.
  uint32_t original(uint32_t offset) const {
    if (offset < written_) return offset;
    uint32_t at = written_;
    for (auto segment = tail_.rbegin(); segment != tail_.rend(); ++segment) {
      if (offset < at + segment->size || std::next(segment) == tail_.rend()) {
        uint32_t into = std::min(offset - at, segment->size);
        return segment->moved ? segment->origin + into : segment->origin;
      }
      at += segment->size;
    }
    return written_;
  }

  // `range` of the text is replaced by the text of `pieces`, whose offsets
  // are those of the text before the change.
  void replace(Range range, const std::vector<Piece>& pieces) {
    std::vector<Segment> fresh;  // in the order of the text
    for (const Piece& piece : pieces) {
      if (piece.moved) {
        cover(piece.from, piece.size, fresh);
      } else {
        fresh.push_back({piece.size, original(piece.from), false});
      }
    }
    // Take out the segments before range.end, keeping what stands before range.begin.
    std::vector<Segment> before;  // in the order of the text
    uint32_t at = written_;
    while (!tail_.empty() && at < range.end) {
      Segment segment = tail_.back();
      tail_.pop_back();
      uint32_t end = at + segment.size;
      if (at < range.begin) before.push_back(part(segment, at, at, std::min(end, range.begin)));
      if (end > range.end) tail_.push_back(part(segment, at, range.end, end));
      at = end;
    }
    if (range.end < written_) tail_.push_back({written_ - range.end, range.end, true});
    for (auto segment = fresh.rbegin(); segment != fresh.rend(); ++segment) push(*segment);
    for (auto segment = before.rbegin(); segment != before.rend(); ++segment) push(*segment);
    written_ = std::min(written_, range.begin);
  }

 private:
  struct Segment {
    uint32_t size;
    uint32_t origin;  // moved: where its first offset was written; generated: where all were
    bool moved;
  };

  // The part [from, to) of `segment`, which begins at `at`.
  static Segment part(const Segment& segment, uint32_t at, uint32_t from, uint32_t to) {
    return {to - from, segment.moved ? segment.origin + (from - at) : segment.origin,
            segment.moved};
  }

  void push(const Segment& segment) {
    if (segment.size != 0) tail_.push_back(segment);
  }

  // Appends the segments of the text [begin, begin + size).
  void cover(uint32_t begin, uint32_t size, std::vector<Segment>& out) const {
    uint32_t end = begin + size;
    if (begin < written_) {
      out.push_back({std::min(end, written_) - begin, begin, true});
      begin = written_;
    }
    uint32_t at = written_;
    for (auto segment = tail_.rbegin(); segment != tail_.rend() && begin < end; ++segment) {
      uint32_t segment_end = at + segment->size;
      if (begin < segment_end) {
        out.push_back(part(*segment, at, begin, std::min(end, segment_end)));
        begin = std::min(end, segment_end);
      }
      at = segment_end;
    }
  }

  std::vector<Segment> tail_;  // the segments from written_ on, the last of the text first
  uint32_t written_;
};

// ---------------------------------------------------------------------------
// Expanding one use

// A macro's input from `base` on: the file's text in `kept`, white space
// elsewhere, so that its tokens keep their offsets from `base`.
std::string blanked(std::string_view file, const std::vector<Range>& kept, uint32_t base) {
  std::string text(kept.empty() ? 0 : kept.back().end - base, ' ');
  for (Range range : kept)
    text.replace(range.begin - base, range.end - range.begin, slice(file, range));
  return text;
}

TokenStream stream_of(const kst_host* host, const Trees& trees, size_t begin, size_t end) {
  TokenStream stream = TokenStream::empty(host);
  for (size_t i = begin; i < end; ++i) stream.push(trees[i]);
  return stream;
}

// The macro's item as trees, with the file text that each came from.
struct ItemTrees {
  struct WrittenAttribute {
    size_t at;    // its first tree, `#`; the second is `[...]`
    Range range;  // in the file
  };
  Trees trees;
  std::vector<Range> text;  // of each tree; empty when the lexer and the host disagree
  size_t body = 0;          // the first tree after the item's attributes
  std::vector<WrittenAttribute> attributes;
};

// `text` is the item's input: `pad` spaces, then the file's text from `from` on.
ItemTrees item_trees(const kst_host* host, kst_handle item, const std::string& text, uint32_t from,
                     uint32_t pad) {
  ItemTrees found;
  found.trees = trees_of(TokenStream(host, item));
  Tokens tokens;
  lex::Error error;
  if (!lex::tokenize(text, tokens, error)) return found;
  bool leading = true;
  for (size_t i = 0; i < tokens.size(); ++i) {
    const Token& token = tokens[i];
    bool bracket = i + 1 < tokens.size() && tokens[i + 1].kind == TokenKind::Open &&
                   text[tokens[i + 1].begin] == '[';
    bool attribute = (token.kind == TokenKind::DocComment && !token.inner) ||
                     (token.kind == TokenKind::Punct && text[token.begin] == '#' && bracket);
    size_t last = i;
    if (token.kind == TokenKind::Open) last = token.match;
    if (attribute && token.kind == TokenKind::Punct) last = tokens[i + 1].match;
    size_t count = attribute ? 2 : standalone::tree_count(token);
    Range range{from + (token.begin - pad), from + (tokens[last].end - pad)};
    size_t at = found.text.size();
    leading = leading && attribute;
    if (leading && at + count <= found.trees.size()) {
      found.attributes.push_back({at, range});
      found.body = at + count;
    }
    found.text.insert(found.text.end(), count, range);
    i = last;
  }
  if (found.text.size() != found.trees.size()) {
    found.text.clear();
    found.body = found.trees.size();
  }
  return found;
}

// Finds the user's attributes of an item among the output's trees: by
// identity first, as the macros copy attributes, and by content otherwise.
class WrittenAttributes {
 public:
  explicit WrittenAttributes(const ItemTrees& item) : item_(item) {
    for (size_t a = 0; a < item.attributes.size(); ++a) {
      by_handle_.emplace(item.trees[item.attributes[a].at + 1].handle(), a);
    }
  }

  // Where the attribute of the trees output[i], output[i + 1] was written,
  // when the user wrote it.
  std::optional<Range> find(const Trees& output, size_t i) {
    auto written = [&](size_t a) {
      size_t at = item_.attributes[a].at;
      return same_tree(output[i], item_.trees[at]) && same_tree(output[i + 1], item_.trees[at + 1]);
    };
    auto found = by_handle_.find(output[i + 1].handle());
    if (found != by_handle_.end() && written(found->second)) {
      return item_.attributes[found->second].range;
    }
    if (!hashed_) {
      for (size_t a = 0; a < item_.attributes.size(); ++a) {
        size_t at = item_.attributes[a].at;
        by_hash_.emplace(hash_of(list_of(item_.trees, at, at + 2)), a);
      }
      hashed_ = true;
    }
    auto [first, last] = by_hash_.equal_range(hash_of(list_of(output, i, i + 2)));
    for (auto candidate = first; candidate != last; ++candidate) {
      if (written(candidate->second)) return item_.attributes[candidate->second].range;
    }
    return std::nullopt;
  }

 private:
  const ItemTrees& item_;
  std::unordered_map<kst_handle, size_t> by_handle_;  // the handle of its `[...]`
  std::unordered_multimap<size_t, size_t> by_hash_;
  bool hashed_ = false;
};

// The white space before `offset` on its line, when only white space is there.
std::string indent_at(std::string_view text, uint32_t offset) {
  size_t line = offset == 0 ? 0 : text.rfind('\n', offset - 1);
  line = line == std::string_view::npos || offset == 0 ? 0 : line + 1;
  std::string_view before = text.substr(line, offset - line);
  bool blank =
      std::all_of(before.begin(), before.end(), [](char c) { return c == ' ' || c == '\t'; });
  return blank ? std::string(before) : std::string();
}

// Generated `text` with `indent` after each line break between its tokens;
// a line break inside a literal is part of its value and stays as it is.
std::string indented(std::string_view text, const std::string& indent) {
  Tokens tokens;
  lex::Error error;
  lex::tokenize(text, tokens, error);
  std::string out;
  size_t next = 0;  // the first token that does not end before the character
  for (size_t i = 0; i < text.size(); ++i) {
    while (next < tokens.size() && tokens[next].end <= i) ++next;
    bool inside = next < tokens.size() && tokens[next].begin <= i;
    out += text[i];
    if (text[i] == '\n' && !inside) out += indent;
  }
  return out;
}

// Prints a macro's output one attribute or item a line: an attribute that
// the user wrote, and the user's trees that end an item (an attribute's
// function from its parameter list on), as written; the rest laid out by
// pretty(), or as the standalone printer prints it where pretty() gives
// nothing.
class OutputPrinter {
 public:
  // Where a token of the output stands: where the user wrote it, or at
  // the macro's use (nothing).
  using Place = std::function<std::optional<uint32_t>(const TokenTree&)>;

  // `copies_end`: the output may end in the item's last trees, made anew.
  // With `place`, each generated token that stands for the user's is placed
  // where the user wrote it.
  OutputPrinter(const kst_host* host, const ItemTrees& source, const std::string& indent,
                bool copies_end, Place place = nullptr)
      : host_(host),
        source_(source),
        written_(source),
        indent_(indent),
        copies_end_(copies_end),
        place_(std::move(place)) {
    if (source.text.empty()) return;
    for (size_t i = source.body; i < source.trees.size(); ++i) {
      by_handle_.emplace(source.trees[i].handle(), i);
    }
  }

  void print(const Trees& output, Replacement& out) {
    for (size_t i = 0; i < output.size();) {
      bool attribute = output[i].is_punct('#') && i + 1 < output.size() &&
                       is_group(output[i + 1], Delimiter::Bracket);
      size_t next = i + (attribute ? 2 : 0);
      while (!attribute && next < output.size()) {
        const TokenTree& tree = output[next++];
        if (is_group(tree, Delimiter::Brace) || tree.is_punct(';')) break;
      }
      if (i > 0) out.generated("\n" + indent_);
      std::optional<Range> range = attribute ? written_.find(output, i) : std::nullopt;
      if (range) {
        out.moved(*range);
        i = next;
        continue;
      }
      size_t last = 0;
      size_t run = attribute ? 0 : written_run(output, i, next, last);
      size_t generated = next - run;
      if (generated > i) {
        std::optional<std::string> laid_out = pretty(output, i, generated);
        if (laid_out) {
          tokens_of(indented(*laid_out, indent_), output, i, generated, out);
        } else {
          out.generated(
              indented(std::string(stream_of(host_, output, i, generated).to_string()), indent_));
        }
      }
      if (run > 0) {
        size_t first = last + 1 - run;
        // The file's own white space before the trees, when it is the item's.
        if (generated > i && first > source_.body) {
          out.moved({source_.text[first - 1].end, source_.text[first].begin});
        } else if (generated > i) {
          out.generated(" ");
        }
        out.moved({source_.text[first].begin, source_.text[last].end});
      }
      i = next;
    }
  }

 private:
  // Appends `text`, which lexes into the trees output[begin, end), with each
  // token placed where place_ says; all at the macro's use without place_,
  // or where the tokens and the trees do not pair up.
  void tokens_of(const std::string& text, const Trees& output, size_t begin, size_t end,
                 Replacement& out) const {
    Tokens tokens;
    lex::Error error;
    std::vector<std::optional<uint32_t>> places;
    if (!place_ || !lex::tokenize(text, tokens, error) ||
        !pair(tokens, output, begin, end, places)) {
      out.generated(text);
      return;
    }
    uint32_t done = 0;
    for (size_t k = 0; k < tokens.size(); ++k) {
      if (!places[k]) continue;
      out.generated(std::string_view(text).substr(done, tokens[k].begin - done));
      out.placed(std::string_view(text).substr(tokens[k].begin, tokens[k].end - tokens[k].begin),
                 *places[k]);
      done = tokens[k].end;
    }
    out.generated(std::string_view(text).substr(done));
  }

  // Pairs the lexer's tokens with the trees output[begin, end), depth first,
  // as the lexer reads an invisible group (no delimiters) and a lifetime
  // (one token of two trees): gives each token's place.
  bool pair(const Tokens& tokens, const Trees& output, size_t begin, size_t end,
            std::vector<std::optional<uint32_t>>& places) const {
    struct Level {
      TreeRun trees;
      size_t next;
      bool invisible;
    };
    TreeList top = list_of(output, begin, end);
    std::vector<Level> levels{{top, 0, false}};
    // Leaves the invisible groups that are done.
    auto settle = [&levels] {
      while (levels.back().invisible && levels.back().next == levels.back().trees.size()) {
        levels.pop_back();
      }
    };
    // The next tree that the lexer sees, inside invisible groups.
    auto next = [&]() -> std::optional<TokenTree> {
      for (;;) {
        settle();
        Level& level = levels.back();
        if (level.next == level.trees.size()) return std::nullopt;
        TokenTree tree = level.trees[level.next++];
        auto group = tree.as_group();
        if (!group || !group->is_invisible()) return tree;
        levels.push_back({group->stream().trees(), 0, true});
      }
    };
    for (const Token& token : tokens) {
      if (token.kind == TokenKind::Close) {
        settle();
        if (levels.size() == 1 || levels.back().next != levels.back().trees.size()) return false;
        levels.pop_back();
        places.push_back(std::nullopt);
        continue;
      }
      std::optional<TokenTree> tree = next();
      if (!tree || token.kind == TokenKind::DocComment) return false;
      if (token.kind == TokenKind::Open) {
        if (!tree->is_group()) return false;
        levels.push_back({tree->as_group()->stream().trees(), 0, false});
        places.push_back(std::nullopt);
        continue;
      }
      if (tree->is_group()) return false;
      if (token.kind == TokenKind::Lifetime && (!tree->is_punct('\'') || !next())) return false;
      places.push_back(place_(*tree));
    }
    settle();
    return levels.size() == 1 && levels.back().next == levels.back().trees.size();
  }

  // How many of the trees that end output[begin, end) are the item's trees
  // that end at `last`, whole tokens of its text.
  size_t written_run(const Trees& output, size_t begin, size_t end, size_t& last) const {
    if (source_.text.empty() || end == begin) return 0;
    auto found = by_handle_.find(output[end - 1].handle());
    if (found != by_handle_.end()) {
      last = found->second;
    } else if (copies_end_ && end == output.size()) {
      last = source_.trees.size() - 1;
    } else {
      return 0;
    }
    size_t run = 0;
    while (run < end - begin && run <= last - source_.body &&
           same_tree(output[end - 1 - run], source_.trees[last - run])) {
      ++run;
    }
    // A lifetime or a doc comment is one token of two trees: it goes whole or not at all.
    while (run > 0 && last + 1 - run > 0 &&
           source_.text[last + 1 - run].begin == source_.text[last - run].begin) {
      --run;
    }
    return run;
  }

  const kst_host* host_;
  const ItemTrees& source_;
  WrittenAttributes written_;
  std::string indent_;
  bool copies_end_;
  Place place_;
  std::unordered_map<kst_handle, size_t> by_handle_;  // the item's trees after its attributes
};

// A failure of one use, at an offset of the text being expanded.
struct UseFailure {
  uint32_t at;
  std::string message;
};

// What expanding one use gave: its failures, and the text that takes the
// item's place, whether the macro succeeded or stood something in for the
// item beside its failures; nothing when the item stays as it is.
struct Outcome {
  std::optional<Replacement> replacement;
  std::vector<UseFailure> failures;
};

// Appends the item's text with `range` taken out; a whole attribute goes
// with the white space after it.
void moved_without(std::string_view file, Range item, Range range, bool whole_attribute,
                   Replacement& out) {
  uint32_t end = range.end;
  if (whole_attribute) {
    while (end < item.end &&
           (file[end] == ' ' || file[end] == '\t' || file[end] == '\n' || file[end] == '\r')) {
      ++end;
    }
  }
  out.moved({item.begin, range.begin});
  out.moved({end, item.end});
}

// Where the span of a token that a host gives in its debug text begins:
// `bytes(BEGIN..END)`, the last in the text.
std::optional<uint32_t> span_begin(std::string_view debug) {
  size_t at = debug.rfind("bytes(");
  if (at == std::string_view::npos) return std::nullopt;
  uint32_t begin = 0;
  bool digits = false;
  for (size_t i = at + 6; i < debug.size() && debug[i] >= '0' && debug[i] <= '9'; ++i) {
    begin = begin * 10 + static_cast<uint32_t>(debug[i] - '0');
    digits = true;
  }
  return digits ? std::optional<uint32_t>(begin) : std::nullopt;
}

// The room before the user's texts in a host, when the spans of the
// output's tokens are to tell the user's tokens from those of any text that
// the macro parses: its templates are far shorter, and what it takes from
// the user is no longer than the user's texts.
constexpr uint32_t kTemplateRoom = 1 << 16;

// Expands `use`. With `placing`, the generated tokens that stand for the
// user's are placed where the user wrote them: the inputs are then laid out
// so that their spans tell (failures are not reported then, as their
// messages would show those spans).
Outcome expand_use(std::string_view file, const Item& item, const Use& use, bool placing) {
  bool derive = use.macro == registry_index("CapabilityTrait");
  Outcome outcome;
  if (use.key_value && !placing) {
    outcome.failures.push_back({use.report, "key-value macro attributes are not supported"});
  }
  // The input as rustc gives it: an attribute's item without this attribute,
  // the derive's without its derive attributes.
  std::vector<Range> kept;
  uint32_t at = item.text.begin;
  for (size_t a = 0; a < item.attributes.size(); ++a) {
    const Attribute& attribute = item.attributes[a];
    if (derive ? !attribute.derive : a != use.attribute) continue;
    kept.push_back({at, attribute.text.begin});
    at = attribute.text.end;
  }
  kept.push_back({at, item.text.end});

  // Each input is `pad` spaces, then the file's text from `from` on. It is
  // read from the item's own text, which takes time in proportion to the
  // item. A failure whose message shows spans (a token's debug text) is
  // expanded again from the beginning of the file, so that they are offsets
  // in the file, as rustc's are.
  struct Input {
    uint32_t from;
    uint32_t pad;
    uint32_t source = standalone::SourceSpan::kUseSite;
  };
  uint32_t arguments_size = use.arguments.end - use.arguments.begin;
  uint32_t room = kTemplateRoom + arguments_size + (item.text.end - item.text.begin);
  std::unique_ptr<standalone::Host> host;
  std::string item_text;
  Input arguments{};
  Input input{};
  kst_handle item_stream = 0;
  standalone::Host::Expansion expansion;
  for (bool exact : {false, true}) {
    host = std::make_unique<standalone::Host>();
    arguments = {exact ? 0 : use.arguments.begin, placing ? room : 0};
    input = {exact ? 0 : item.text.begin, placing ? room + arguments_size + 1 : 0};
    item_text = std::string(input.pad, ' ') + blanked(file, kept, input.from);
    std::string error;
    std::vector<kst_handle> inputs;
    if (!derive) {
      std::string text =
          std::string(arguments.pad, ' ') + blanked(file, {use.arguments}, arguments.from);
      inputs.push_back(host->parse(text, error, &arguments.source));
    }
    inputs.push_back(host->parse(item_text, error, &input.source));
    if (std::find(inputs.begin(), inputs.end(), kst_handle{0}) != inputs.end()) {
      outcome.failures.push_back(
          {use.report, "kestrelon-expand: the macro's input does not lex: " + error});
      return outcome;
    }
    item_stream = inputs.back();
    expansion = host->expand(use.macro, inputs);
    if (expansion.ok() || placing) break;
    if (!exact && expansion.failure().find("bytes(") != std::string::npos) continue;
    // Each failure where rustc reports it: at the token at fault, in the
    // item or in the arguments, or else at the attribute.
    for (const standalone::Host::Failure& failure : expansion.failures) {
      uint32_t at = use.report;
      for (const Input& from : {input, arguments}) {
        if (failure.span && failure.span->source == from.source) {
          at = from.from + failure.span->begin;
        }
      }
      outcome.failures.push_back({at, failure.message});
    }
    break;
  }

  Replacement& out = outcome.replacement.emplace(file, use.report);
  const kst_host* table = host->table();
  ItemTrees source = item_trees(table, item_stream, item_text, input.from, input.pad);
  Trees output;
  if (expansion.output != 0) output = trees_of(TokenStream(table, expansion.output));
  std::string indent = indent_at(file, item.text.begin);
  OutputPrinter::Place place;
  if (placing) {
    place = [&](const TokenTree& tree) -> std::optional<uint32_t> {
      std::optional<uint32_t> begin = span_begin(tree.debug());
      if (!begin || *begin < arguments.pad) return std::nullopt;
      if (*begin >= input.pad) return input.from + (*begin - input.pad);
      return arguments.from + (*begin - arguments.pad);
    };
  }
  OutputPrinter printer(table, source, indent, !derive, place);

  if (derive) {  // the struct stays, and the derive's output follows it
    const Attribute& attribute = item.attributes[use.attribute];
    if (use.only_entry) {
      moved_without(file, item.text, attribute.text, true, out);
    } else {
      moved_without(file, item.text, use.removal, false, out);
    }
    if (!output.empty()) {
      out.generated("\n" + indent);
      printer.print(output, out);
    }
    return outcome;
  }

  printer.print(output, out);
  return outcome;
}

// `item`, found in a text that begins at `offset` of the file.
Item shifted(Item item, uint32_t offset) {
  auto shift = [offset](Range& range) {
    range.begin += offset;
    range.end += offset;
  };
  shift(item.text);
  for (Attribute& attribute : item.attributes) shift(attribute.text);
  for (Use& use : item.uses) {
    use.report += offset;
    if (use.ambiguous) *use.ambiguous += offset;
    shift(use.arguments);
    shift(use.removal);
  }
  return item;
}

// "LINE:COLUMN" of offsets of a text, as lex::line_column gives them,
// without reading the text from its beginning for each.
class Positions {
 public:
  explicit Positions(std::string_view text) : text_(text) {
    for (size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '\n') lines_.push_back(static_cast<uint32_t>(i + 1));
    }
  }

  std::string operator()(uint32_t offset) const {
    auto line = std::upper_bound(lines_.begin(), lines_.end(), offset);
    uint32_t begin = line == lines_.begin() ? 0 : *std::prev(line);
    size_t column = 1;
    for (uint32_t i = begin; i < offset && i < text_.size(); ++i) {
      if ((static_cast<unsigned char>(text_[i]) & 0xC0) != 0x80) ++column;
    }
    return std::to_string(line - lines_.begin() + 1) + ":" + std::to_string(column);
  }

 private:
  std::string_view text_;
  std::vector<uint32_t> lines_;  // where each line after the first begins
};

// What the expander leaves as written where rustc may not, in the order of
// the file, each once.
class Notes {
 public:
  void add(uint32_t at, const std::string& note) { notes_.insert({at, note}); }

  std::vector<Message> in_order(std::string_view source) const {
    Positions position(source);
    std::vector<Message> notes;
    for (const auto& [at, note] : notes_) notes.push_back({position(at), note});
    return notes;
  }

 private:
  std::set<std::pair<uint32_t, std::string>> notes_;
};

// The failures of a file's expansion, in the order in which rustc reports
// them, each once, as rustc reports each error once. rustc expands the uses
// as Item::order goes, and puts off an item whose first attribute that is not
// its own it cannot resolve: it expands that item when nothing else is left,
// in the order of the file when the rest has expanded anything, the other way
// round when not. The names that it could not resolve, then those that were
// ambiguous, it reports last.
class Reports {
 public:
  enum class Kind : uint8_t { Expansion, PutOff, Unresolved, Ambiguous };

  void add(Kind kind, const Item& item, uint32_t at, std::string message) {
    reports_.push_back({kind, item.order, reports_.size(), at, std::move(message)});
  }
  // Something expanded in rustc's first round: a use not put off, a macro of rustc's own.
  void expanded() { expanded_ = true; }

  // `source` is the file as written, where the offsets are.
  std::vector<Message> in_order(std::string_view source) {
    std::sort(reports_.begin(), reports_.end(), [this](const Report& a, const Report& b) {
      if (a.kind != b.kind) return a.kind < b.kind;
      bool reversed = !expanded_ && (a.kind == Kind::PutOff || a.kind == Kind::Unresolved);
      if (reversed && a.order.front() != b.order.front()) return b.order < a.order;
      return std::tie(a.order, a.seen) < std::tie(b.order, b.seen);
    });
    Positions position(source);
    std::vector<Message> failures;
    std::set<std::pair<uint32_t, std::string_view>> given;
    for (const Report& report : reports_) {
      if (given.insert({report.at, report.message}).second) {
        failures.push_back({position(report.at), report.message});
      }
    }
    return failures;
  }

 private:
  struct Report {
    Kind kind;
    std::vector<uint32_t> order;
    size_t seen;  // the order in which it was found
    uint32_t at;  // in the file as written
    std::string message;
  };
  std::vector<Report> reports_;
  bool expanded_ = false;
};

// The items of `found` that no other item of it holds whose macros run: as
// rustc does, a macro runs on the items inside its own as written, and
// those of its output are found again once it has run. In the order of the text.
std::vector<Item> outermost(std::vector<Item> found) {
  std::sort(found.begin(), found.end(),
            [](const Item& a, const Item& b) { return a.text.begin < b.text.begin; });
  std::vector<Item> kept;
  uint32_t held_until = 0;  // the end of the last item kept whose macros run
  for (Item& item : found) {
    if (!kept.empty() && item.text.begin < held_until) continue;
    bool runs = std::any_of(item.uses.begin(), item.uses.end(),
                            [](const Use& use) { return use.kind == Use::Kind::Macro; });
    if (runs) held_until = item.text.end;
    kept.push_back(std::move(item));
  }
  return kept;
}

}  // namespace

FileExpansion expand_file(std::string_view source) {
  FileExpansion result;
  Tokens tokens;
  lex::Error error;
  if (!lex::tokenize(source, tokens, error)) {
    result.lex_error = Message{std::string(lex::line_column(source, error.offset).view()),
                               std::string(error.message.view())};
    return result;
  }
  // An item is expanded before the items inside it, as rustc expands, and
  // then the items of its output; items side by side, from the last to the
  // first. So an expansion rewrites the text from its item on only, and
  // `map` knows where that text was written.
  std::string text(source);
  Scopes scopes;
  Scanner scanner(text, tokens, scopes, scopes.module(Scope::kNone), true);
  std::vector<Item> items = outermost(scanner.items());
  for (Item& item : items) item.order = {item.text.begin};
  SourceMap map(static_cast<uint32_t>(text.size()));
  Reports reports;
  if (scanner.invokes_macros()) reports.expanded();
  Notes notes;
  for (const auto& [at, note] : scanner.notes()) notes.add(at, note);
  while (!items.empty()) {
    Item item = std::move(items.back());
    items.pop_back();
    // rustc resolves an item's first attribute that is not its own before it
    // expands any, and puts the item off when it cannot: so with an option
    // before main, which main reads all the same.
    size_t first = 0;
    for (; first < item.uses.size() && item.uses[first].kind == Use::Kind::Unresolved; ++first) {
      reports.add(Reports::Kind::Unresolved, item, map.original(item.uses[first].report),
                  item.uses[first].unresolved);
    }
    item.put_off = item.put_off || first > 0;
    if (first == item.uses.size()) continue;
    const Use& use = item.uses[first];
    if (!item.put_off) reports.expanded();
    if (use.ambiguous) {
      reports.add(Reports::Kind::Ambiguous, item, map.original(*use.ambiguous),
                  "`test` is ambiguous");
    }
    Outcome outcome = expand_use(text, item, use, false);
    Reports::Kind kind = item.put_off ? Reports::Kind::PutOff : Reports::Kind::Expansion;
    for (UseFailure& failure : outcome.failures) {
      reports.add(kind, item, map.original(failure.at), std::move(failure.message));
    }
    if (!outcome.replacement) continue;

    // The output's items may carry uses in turn: the items inside the
    // item, an attribute after the one expanded, another derive, an
    // attribute of the output's own. The failures of those that the output
    // begins may be at tokens that it has from the user: the output is then
    // placed token by token.
    const Replacement* replacement = &*outcome.replacement;
    Tokens output;
    if (!lex::tokenize(replacement->text(), output, error)) {
      reports.add(Reports::Kind::Expansion, item, map.original(use.report),
                  "kestrelon-expand: the expansion printed text that does not lex: " +
                      std::string(error.message.view()));
      break;
    }
    Scanner again(replacement->text(), output, scopes, item.scope, false);
    std::vector<Item> found = outermost(again.items());
    Outcome placed;
    if (std::any_of(found.begin(), found.end(), [](const Item& item) { return item.top_level; })) {
      placed = expand_use(text, item, use, true);
    }
    if (placed.replacement && placed.replacement->text() == replacement->text()) {
      replacement = &*placed.replacement;
    }

    Range replaced = item.text;
    map.replace(replaced, replacement->pieces());
    text.replace(replaced.begin, replaced.end - replaced.begin, replacement->text());
    for (const auto& [at, note] : again.notes()) notes.add(map.original(replaced.begin + at), note);
    for (size_t k = 0; k < found.size(); ++k) {
      Item inner = shifted(std::move(found[k]), replaced.begin);
      inner.order = item.order;
      inner.order.push_back(static_cast<uint32_t>(k));
      inner.put_off = item.put_off;
      items.push_back(std::move(inner));
    }
  }
  result.failures = reports.in_order(source);
  result.notes = notes.in_order(source);
  if (result.failures.empty()) result.text = std::move(text);
  return result;
}

}  // namespace kst::expand
