// The check that each macro's fuzz target runs on its inputs (made as
// fuzz_input.h says): whatever tokens a user writes, an expansion ends either
// in output whose print lexes back into the same tokens, or in a clear
// failure message; never in a crash, a leak, a hang, an uncaught exception or
// an internal error. Each input is expanded twice, each time in a fresh host,
// and both runs must agree byte for byte: an expansion is a pure function of
// its input. Inputs whose sides do not lex are passed over: rustc only ever
// hands a macro valid tokens.
//
// The print's round trip is skipped for an input that keeps a CRLF after
// rustc's one pass of dropping a CR before a LF (`\r\r\n`, which a string's
// line continuation may hold): read again, it would lose one more CR, as it
// does in rustc (see lexer_fuzzer.cpp).
#ifndef KESTRELON_FUZZ_MACRO_FUZZER_H
#define KESTRELON_FUZZ_MACRO_FUZZER_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "hosts/standalone/host.h"
#include "library/lexer/lexer.h"
#include "library/tokens/delimiters.h"
#include "library/tokens/token.h"

namespace kst::fuzz {

// How the messages begin that only a fault of the library or of the host can
// give, after the macro's bracketed name.
constexpr std::string_view kFaultMarks[] = {
    "internal error",
    "host operation",
    "called with the wrong number",
    "out of memory",
};

// Whether `message` reports a fault rather than the user's input.
inline bool is_fault(std::string_view message) {
  if (message == "the expansion failed without giving a reason") return true;  // the host's own
  size_t prefix = message.front() == '[' ? message.find("] ") : std::string_view::npos;
  if (prefix == std::string_view::npos) return false;
  std::string_view rest = message.substr(prefix + 2);
  for (std::string_view mark : kFaultMarks) {
    if (rest.substr(0, mark.size()) == mark) return true;
  }
  return false;
}

// The tokens of a stream without invisible groups, one a line, as its print
// keeps them: "ident NAME", "punct C", "literal TEXT", and a group's
// delimiters, "(" and ")". A punct's spacing (" joint" or " alone") is kept
// only before another punct of its list, with which it may glue: before
// anything else its print reads as alone, and so it does before the `'` of a
// lifetime, which the lexer reads as one token with its name.
inline std::string printed_tokens(const kst_host* table, kst_handle stream) {
  std::string out;
  struct Level {
    TreeRun trees;
    size_t next;
    char closing;  // 0 for the stream
  };
  std::vector<Level> levels{{TokenStream(table, stream).trees(), 0, 0}};
  while (!levels.empty()) {
    Level& level = levels.back();
    if (level.next == level.trees.size()) {
      if (level.closing != 0) out.append(1, level.closing).append("\n");
      levels.pop_back();
      continue;
    }
    TokenTree tree = level.trees[level.next++];
    if (Optional<Group> group = tree.as_group()) {
      uint32_t delimiter = static_cast<uint32_t>(group->delimiter());
      out.append(1, opening_char(delimiter)).append("\n");
      levels.push_back({group->stream().trees(), 0, closing_char(delimiter)});
      continue;
    }
    out.append(tree.is_ident()   ? "ident "
               : tree.is_punct() ? "punct "
                                 : "literal ")
        .append(tree.to_string());
    if (tree.is_punct() && level.next < level.trees.size() && level.trees[level.next].is_punct() &&
        !level.trees[level.next].is_punct('\'')) {
      out.append(tree.as_punct()->spacing() == Spacing::Joint ? " joint" : " alone");
    }
    out.append("\n");
  }
  return out;
}

// `stream` with the trees of each invisible group in its place, as a print
// reads it; `stream` itself when it holds none.
inline kst_handle without_invisible_groups(const kst_host* table, kst_handle stream) {
  struct Level {
    TreeRun trees;
    size_t next;
    TokenStream built;      // an invisible group's is its parent's
    Optional<Group> group;  // a delimited group, made anew; else none
  };
  TokenStream flat = TokenStream::empty(table);
  std::vector<Level> levels{{TokenStream(table, stream).trees(), 0, flat, none}};
  bool found = false;
  while (!levels.empty()) {
    Level& level = levels.back();
    if (level.next == level.trees.size()) {
      Level done = level;
      levels.pop_back();
      if (done.group) {
        levels.back().built.push(
            Group::make(done.group->delimiter(), done.built, done.group->span()));
      }
      continue;
    }
    TokenTree tree = level.trees[level.next++];
    Optional<Group> group = tree.as_group();
    if (!group) {
      level.built.push(tree);
    } else if (group->is_invisible()) {
      found = true;
      levels.push_back({group->stream().trees(), 0, level.built, none});
    } else {
      levels.push_back({group->stream().trees(), 0, TokenStream::empty(table), group});
    }
  }
  return found ? flat.handle() : stream;
}

// What one expansion gave, as text: "ok\n" and the output's print, or
// "failed\n" and the message. Empty when an input side does not lex.
inline std::string expand_once(size_t macro, std::string_view args, std::string_view item) {
  standalone::Host host;
  std::string error;
  std::vector<kst_handle> inputs;
  if (kst_registry_get(macro)->input_count == 2) inputs.push_back(parse_side(host, args));
  inputs.push_back(parse_side(host, item));
  for (kst_handle input : inputs) {
    if (input == 0) return {};
  }

  standalone::Host::Expansion expansion = host.expand(macro, inputs);
  if (!expansion.ok()) {
    const std::string& message = expansion.failure();
    if (message.empty() || lex::invalid_utf8_at(message) != std::string_view::npos ||
        is_fault(message)) {
      __builtin_trap();
    }
    return "failed\n" + message;
  }

  // The print must lex. An invisible group prints as its contents, and where
  // it begins or ends, which no text shows, tokens may run together
  // (`⟦1⟧.2` prints as `1.2`, as rustc prints it): so it is the output with
  // the trees of its invisible groups in their place that must print and lex
  // back into the same tokens.
  std::string printed = host.display(expansion.output);
  bool keeps_crlf = lex::normalized(args).view().find("\r\n") != std::string_view::npos ||
                    lex::normalized(item).view().find("\r\n") != std::string_view::npos;
  kst_handle flat = without_invisible_groups(host.table(), expansion.output);
  std::string flat_printed = flat == expansion.output ? printed : host.display(flat);
  kst_handle again = host.parse(flat_printed, error);
  if (again == 0 ||
      (!keeps_crlf && printed_tokens(host.table(), again) != printed_tokens(host.table(), flat))) {
    __builtin_trap();
  }
  return "ok\n" + printed;
}

// The whole check of one fuzz input for the registry macro named `name`.
inline int fuzz_macro(std::string_view name, const uint8_t* data, size_t size) {
  static const bool input_made_as_described = (check_parse_side(), true);
  (void)input_made_as_described;
  const size_t macro = *standalone::find_macro(name);
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::string_view args;
  std::string_view item = input;
  size_t separator = input.find(kSeparator);
  if (kst_registry_get(macro)->input_count == 2 && separator != std::string_view::npos) {
    args = input.substr(0, separator);
    item = input.substr(separator + 1);
  }
  std::string first = expand_once(macro, args, item);
  if (first.empty()) return 0;
  if (expand_once(macro, args, item) != first) __builtin_trap();
  return 0;
}

}  // namespace kst::fuzz

#endif
