#include "in_place.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <utility>

#include "host/lexer.h"
#include "host/standalone/host.h"
#include "host/token.h"
#include "pretty.h"
#include "trees.h"

namespace kst::expand {
namespace {

using lex::Token;
using lex::TokenKind;
using Tokens = std::vector<Token>;

// A byte range of a text.
struct Range {
  uint32_t begin = 0;
  uint32_t end = 0;
};

std::string_view slice(std::string_view text, Range range) {
  return text.substr(range.begin, range.end - range.begin);
}

struct Attribute {
  Range text;           // `#[...]` or a doc comment
  bool derive = false;  // `#[derive(...)]`
};

struct Use {
  size_t macro = 0;         // index in the library's registry
  size_t attribute = 0;     // index in Item::attributes
  uint32_t report = 0;      // where a failure is reported
  Range arguments;          // an attribute macro's arguments, inside their delimiters
  Range removal;            // a derive: the text that takes it out of its derive list
  bool only_entry = false;  // a derive: nothing else is in that list
};

struct Item {
  std::vector<Attribute> attributes;  // its outer attributes, in order
  Range text;                         // from its first attribute to its end
  std::vector<Use> uses;              // in the order of its attributes
};

size_t registry_index(std::string_view name) { return *standalone::find_macro(name); }

// Finds the items of a text that carry a use of the macros.
class Scanner {
 public:
  Scanner(std::string_view text, const Tokens& tokens) : text_(text), tokens_(tokens) {}

  std::vector<Item> items() const {
    std::vector<Item> found;
    std::vector<std::pair<size_t, size_t>> lists{{0, tokens_.size()}};  // token lists to scan
    while (!lists.empty()) {
      auto [i, end] = lists.back();
      lists.pop_back();
      while (i < end) {
        if (attribute_end(i, end) != i) {
          i = read_item(i, end, found);  // the item's own tokens are scanned on: it may nest items
          continue;
        }
        if (tokens_[i].kind == TokenKind::Open) {
          if (!is_macro_input(i)) lists.push_back({i + 1, tokens_[i].match});
          i = tokens_[i].match;
        }
        ++i;
      }
    }
    return found;
  }

 private:
  bool is_punct(size_t i, char c) const {
    return i < tokens_.size() && tokens_[i].kind == TokenKind::Punct &&
           text_[tokens_[i].begin] == c;
  }
  bool is_open(size_t i, char c) const {
    return i < tokens_.size() && tokens_[i].kind == TokenKind::Open && text_[tokens_[i].begin] == c;
  }
  std::string_view word(size_t i) const {
    const Token& token = tokens_[i];
    return token.kind == TokenKind::Ident ? text_.substr(token.begin, token.end - token.begin) : "";
  }

  // Just past the outer attribute that begins at `i`, or `i` when none does.
  size_t attribute_end(size_t i, size_t end) const {
    if (i >= end) return i;
    if (tokens_[i].kind == TokenKind::DocComment) return tokens_[i].inner ? i : i + 1;
    if (is_punct(i, '#') && i + 1 < end && is_open(i + 1, '[')) return tokens_[i + 1].match + 1;
    return i;
  }

  // A group that a macro receives as tokens: `m!(...)`, `macro_rules! m {...}`.
  bool is_macro_input(size_t open) const {
    return (open >= 1 && is_punct(open - 1, '!')) ||
           (open >= 2 && tokens_[open - 1].kind == TokenKind::Ident && is_punct(open - 2, '!'));
  }

  // The last token of the item that begins at `i`: its body `{...}` at the
  // top level (not a `{...}` among generic arguments) or its `;`.
  size_t item_last(size_t i, size_t end) const {
    long angles = 0;
    for (size_t k = i; k < end; ++k) {
      if (tokens_[k].kind == TokenKind::Open) {
        if (is_open(k, '{') && angles <= 0) return tokens_[k].match;
        k = tokens_[k].match;
      } else if (is_punct(k, ';') && angles <= 0) {
        return k;
      } else if (is_punct(k, '<')) {
        ++angles;
      } else if (is_punct(k, '>')) {
        bool arrow =
            k > i && tokens_[k - 1].joint && (is_punct(k - 1, '-') || is_punct(k - 1, '='));
        if (!arrow) --angles;
      }
    }
    return end - 1;
  }

  // Reads the attributes from `i` and the item after them; keeps the item
  // when it carries a use. Returns the index of the item's first token.
  size_t read_item(size_t i, size_t end, std::vector<Item>& found) const {
    Item item;
    size_t first = i;
    for (size_t after = attribute_end(i, end); after != i; after = attribute_end(i, end)) {
      item.attributes.push_back({{tokens_[i].begin, tokens_[after - 1].end}});
      if (tokens_[i].kind != TokenKind::DocComment) read_uses(i, item);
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
    if (k + 1 < end && is_punct(k, ':') && is_punct(k + 1, ':')) k += 2;
    while (k < end && tokens_[k].kind == TokenKind::Ident) {
      segments.push_back(word(k++));
      if (k + 1 >= end || !is_punct(k, ':') || !tokens_[k].joint || !is_punct(k + 1, ':')) break;
      k += 2;
    }
    return segments;
  }

  // The uses in the attribute `#[...]` whose `#` is at `hash`, the last of
  // `item`'s attributes.
  void read_uses(size_t hash, Item& item) const {
    size_t close = tokens_[hash + 1].match;
    size_t k = hash + 2;
    std::vector<std::string_view> path = read_path(k, close);
    size_t attribute = item.attributes.size() - 1;
    bool delimited =
        k < close && tokens_[k].kind == TokenKind::Open && tokens_[k].match + 1 == close;
    if (path.size() == 2 && path[0] == "kestrelon" && (path[1] == "main" || path[1] == "test")) {
      if (k != close && !delimited) return;  // `#[kestrelon::main = ...]` is not a use
      Use use;
      use.macro = registry_index(path[1]);
      use.attribute = attribute;
      use.report = tokens_[hash].begin;
      use.arguments = delimited ? Range{tokens_[k].end, tokens_[close - 1].begin}
                                : Range{tokens_[close].begin, tokens_[close].begin};
      item.uses.push_back(use);
      return;
    }
    if (path.size() != 1 || path[0] != "derive" || !delimited || !is_open(k, '(')) return;
    item.attributes.back().derive = true;
    size_t list_end = tokens_[k].match;
    std::vector<std::pair<size_t, size_t>> entries;  // token ranges between commas
    for (size_t begin = k + 1, j = k + 1; j <= list_end; ++j) {
      if (j == list_end || is_punct(j, ',')) {
        if (j > begin) entries.push_back({begin, j});
        begin = j + 1;
      } else if (tokens_[j].kind == TokenKind::Open) {
        j = tokens_[j].match;
      }
    }
    for (size_t e = 0; e < entries.size(); ++e) {
      auto [begin, entry_end] = entries[e];
      size_t p = begin;
      std::vector<std::string_view> derived = read_path(p, entry_end);
      if (p != entry_end || derived.empty() || derived.back() != "CapabilityTrait") continue;
      Use use;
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

  std::string_view text_;
  const Tokens& tokens_;
};

// How many trees of proc_macro's view a top-level token of the lexer makes.
size_t tree_count(const Token& token) {
  if (token.kind == TokenKind::Lifetime) return 2;                      // `'` and the name
  if (token.kind == TokenKind::DocComment) return token.inner ? 3 : 2;  // `#`, `!`, `[doc = ...]`
  return 1;
}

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

// `text` is the item's input, which begins at `base` of the file.
ItemTrees item_trees(const kst_host* host, kst_handle item, const std::string& text,
                     uint32_t base) {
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
    size_t count = attribute ? 2 : tree_count(token);
    Range range{base + token.begin, base + tokens[last].end};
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

// Prints the output trees [0, end) one attribute or item a line: an
// attribute that the user wrote as written, the rest laid out by pretty(), or
// as the standalone printer prints it where pretty() gives nothing.
std::string print_generated(const kst_host* host, const Trees& output, size_t end,
                            WrittenAttributes& written, std::string_view file,
                            const std::string& indent) {
  std::string out;
  for (size_t i = 0; i < end;) {
    bool attribute =
        is_punct(output[i], '#') && i + 1 < end && is_group(output[i + 1], Delimiter::Bracket);
    size_t next = i + (attribute ? 2 : 0);
    while (!attribute && next < end) {
      const TokenTree& tree = output[next++];
      if (is_group(tree, Delimiter::Brace) || is_punct(tree, ';')) break;
    }
    std::string text;
    if (attribute) {
      if (std::optional<Range> range = written.find(output, i)) {
        text = std::string(slice(file, *range));
      }
    }
    if (text.empty()) {
      std::optional<std::string> laid_out = pretty(output, i, next);
      text = indented(laid_out ? *laid_out : stream_of(host, output, i, next).to_string(), indent);
    }
    if (!out.empty()) out += "\n" + indent;
    out += text;
    i = next;
  }
  return out;
}

// A failure of one use, at an offset of the file.
struct UseFailure {
  uint32_t at;
  std::string message;
};

// What expanding one use gave: the text that replaces its item, or failures.
struct Outcome {
  std::string replacement;
  std::vector<UseFailure> failures;
};

// The item's text with `range` taken out; a whole attribute goes with the
// white space after it.
std::string without(std::string_view file, Range item, Range range, bool whole_attribute) {
  uint32_t end = range.end;
  if (whole_attribute) {
    while (end < item.end &&
           (file[end] == ' ' || file[end] == '\t' || file[end] == '\n' || file[end] == '\r')) {
      ++end;
    }
  }
  return std::string(slice(file, {item.begin, range.begin})) +
         std::string(slice(file, {end, item.end}));
}

Outcome expand_use(std::string_view file, const Item& item, const Use& use) {
  bool derive = use.macro == registry_index("CapabilityTrait");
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

  // The inputs are read from the item's own text, which takes time in
  // proportion to the item. A failure whose message shows spans (a token's
  // debug text) is expanded again from the beginning of the file, so that
  // they are offsets in the file, as rustc's are.
  std::unique_ptr<standalone::Host> host;
  std::string item_text;
  uint32_t base = 0;
  kst_handle item_stream = 0;
  standalone::Host::Expansion expansion;
  for (bool exact : {false, true}) {
    host = std::make_unique<standalone::Host>();
    base = exact ? 0 : item.text.begin;
    uint32_t arguments_base = exact ? 0 : use.arguments.begin;
    item_text = blanked(file, kept, base);
    std::string error;
    std::vector<kst_handle> inputs;
    uint32_t arguments_source = standalone::SourceSpan::kUseSite;
    uint32_t item_source = standalone::SourceSpan::kUseSite;
    if (!derive) {
      inputs.push_back(
          host->parse(blanked(file, {use.arguments}, arguments_base), error, &arguments_source));
    }
    inputs.push_back(host->parse(item_text, error, &item_source));
    if (std::find(inputs.begin(), inputs.end(), kst_handle{0}) != inputs.end()) {
      return {"", {{use.report, "kestrelon-expand: the macro's input does not lex: " + error}}};
    }
    item_stream = inputs.back();
    expansion = host->expand(use.macro, inputs);
    if (expansion.ok()) break;
    if (exact || expansion.failure().find("bytes(") == std::string::npos) {
      // Each failure where rustc reports it: at the token at fault, in the
      // item or in the arguments, or else at the attribute.
      Outcome failed;
      for (const standalone::Host::Failure& failure : expansion.failures) {
        uint32_t at = use.report;
        if (failure.span && failure.span->source == item_source) at = base + failure.span->begin;
        if (failure.span && failure.span->source == arguments_source) {
          at = arguments_base + failure.span->begin;
        }
        failed.failures.push_back({at, failure.message});
      }
      return failed;
    }
  }
  const kst_host* table = host->table();
  ItemTrees source = item_trees(table, item_stream, item_text, base);
  Trees output = trees_of(TokenStream(table, expansion.output));
  std::string indent = indent_at(file, item.text.begin);
  WrittenAttributes written(source);

  if (derive) {
    const Attribute& attribute = item.attributes[use.attribute];
    std::string kept = use.only_entry ? without(file, item.text, attribute.text, true)
                                      : without(file, item.text, use.removal, false);
    return {
        kept + "\n" + indent + print_generated(table, output, output.size(), written, file, indent),
        {}};
  }

  // The trees at the end of the output that are the item's own, as the
  // attributes copy the user's function from its parameter list on.
  size_t copied = 0;
  if (!source.text.empty()) {
    size_t limit = std::min(output.size(), source.trees.size() - source.body);
    while (copied < limit && same_tree(output[output.size() - copied - 1],
                                       source.trees[source.trees.size() - copied - 1])) {
      ++copied;
    }
  }
  std::string text = print_generated(table, output, output.size() - copied, written, file, indent);
  if (copied > 0) {
    size_t first = source.trees.size() - copied;
    // The file's own white space before the copied trees, when it is the item's.
    Range written = first > source.body ? Range{source.text[first - 1].end, item.text.end}
                                        : Range{source.text[first].begin, item.text.end};
    if (first <= source.body) text += " ";
    text += slice(file, written);
  }
  return {text, {}};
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
    shift(use.arguments);
    shift(use.removal);
  }
  return item;
}

}  // namespace

FileExpansion expand_file(std::string_view source) {
  FileExpansion result;
  std::string text(source);
  Tokens tokens;
  lex::Error error;
  if (!lex::tokenize(text, tokens, error)) {
    result.lex_error = Failure{lex::line_column(text, error.offset), error.message};
    return result;
  }
  // Items are expanded from the last to the first. An expansion rewrites the
  // text from its item's beginning on, so the items before it keep their
  // offsets, and those around it only move their end. The text before
  // `written` is the file as written.
  std::vector<Item> items = Scanner(text, tokens).items();
  std::sort(items.begin(), items.end(),
            [](const Item& a, const Item& b) { return a.text.begin < b.text.begin; });
  uint32_t written = static_cast<uint32_t>(text.size());
  std::vector<Failure> failures;
  while (!items.empty()) {
    Item item = std::move(items.back());
    items.pop_back();
    const Use& use = item.uses.front();
    Outcome outcome = expand_use(text, item, use);
    if (!outcome.failures.empty()) {
      // In the order of the file, once reversed with the others.
      for (auto failure = outcome.failures.rbegin(); failure != outcome.failures.rend();
           ++failure) {
        // A use in the output of an expansion is reported where that output begins.
        uint32_t at = failure->at < written ? failure->at : written;
        failures.push_back({lex::line_column(text, at), failure->message});
      }
      continue;
    }
    Range replaced = item.text;
    text.replace(replaced.begin, replaced.end - replaced.begin, outcome.replacement);
    written = replaced.begin;
    auto end = static_cast<uint32_t>(replaced.begin + outcome.replacement.size());
    for (Item& outer : items) {
      if (outer.text.end >= replaced.end) outer.text.end = outer.text.end - replaced.end + end;
    }
    // The output may carry another use on the same item: an attribute after
    // the one expanded, or another derive.
    Tokens output;
    if (!lex::tokenize(outcome.replacement, output, error)) {
      failures.push_back(
          {lex::line_column(text, written),
           "kestrelon-expand: the expansion printed text that does not lex: " + error.message});
      break;
    }
    for (Item& again : Scanner(outcome.replacement, output).items()) {
      if (again.text.begin == 0) items.push_back(shifted(std::move(again), replaced.begin));
    }
  }
  std::reverse(failures.begin(), failures.end());
  result.failures = std::move(failures);
  if (result.failures.empty()) result.text = std::move(text);
  return result;
}

}  // namespace kst::expand
