// The check that each macro's fuzz target runs on its inputs: whatever tokens
// a user writes, an expansion ends either in output whose print lexes back
// into the same tokens, or in a clear failure message; never in a crash, a
// leak, a hang, an uncaught exception or an internal error. Each input is
// expanded twice, each time in a fresh host, and both runs must agree byte
// for byte: an expansion is a pure function of its input.
//
// An attribute's fuzz input is ARGUMENTS 0xFF ITEM: the byte 0xFF never occurs
// in UTF-8 text, so it cannot be part of either side; an input without it is
// an item with no arguments. A derive's input is all item. Inputs whose sides
// do not lex are passed over: rustc only ever hands a macro valid tokens.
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

#include "host/delimiters.h"
#include "host/lexer.h"
#include "host/standalone/host.h"
#include "host/token.h"

namespace kst::fuzz {

constexpr char kSeparator = '\xff';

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

// The tokens of a stream, one a line, as its print keeps them: "ident NAME",
// "punct C", "literal TEXT", and a group's delimiters, "(" and ")". A punct's
// spacing (" joint" or " alone") is kept only before another punct of its
// list, with which it may glue: before anything else its print reads as
// alone, and so it does before the `'` of a lifetime, which the lexer reads
// as one token with its name.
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

// What one expansion gave, as text: "ok\n" and the output's print, or
// "failed\n" and the message. Empty when an input side does not lex.
inline std::string expand_once(size_t macro, std::string_view args, std::string_view item) {
  standalone::Host host;
  std::string error;
  std::vector<kst_handle> inputs;
  if (kst_registry_get(macro)->input_count == 2) inputs.push_back(host.parse(args, error));
  inputs.push_back(host.parse(item, error));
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

  // The print must lex, into the tokens that the macro gave.
  std::string printed = host.display(expansion.output);
  kst_handle again = host.parse(printed, error);
  if (again == 0) __builtin_trap();
  bool keeps_crlf = lex::normalized(args).view().find("\r\n") != std::string_view::npos ||
                    lex::normalized(item).view().find("\r\n") != std::string_view::npos;
  if (!keeps_crlf &&
      printed_tokens(host.table(), again) != printed_tokens(host.table(), expansion.output)) {
    __builtin_trap();
  }
  return "ok\n" + printed;
}

// The whole check of one fuzz input for the registry macro named `name`.
inline int fuzz_macro(std::string_view name, const uint8_t* data, size_t size) {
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
