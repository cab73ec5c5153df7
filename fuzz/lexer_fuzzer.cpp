// libFuzzer target of the lexer and the standalone host's parser and printer.
// For any bytes:
//   - the lexer either succeeds or fails with a message at an offset inside
//     the text, and its tokens are ordered, inside the text, and matched;
//   - its quick scans agree with it: a text that plainly_valid passes lexes,
//     and is_identifier holds exactly for a text that is one identifier;
//   - the host parses exactly the texts that lex;
//   - the display of a parsed stream lexes back into the same tokens (the
//     same canonical dump), and every tree has a debug and a display text.
//
// One text cannot come back: rustc drops a CR before a LF once, so `\r\r\n`
// reads as `\r\n`, which a string's line continuation may keep (it skips
// CRs); read again, that loses one more CR. Such texts skip the round trip.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "hosts/standalone/dump.h"
#include "hosts/standalone/host.h"
#include "library/lexer/lexer.h"

namespace {

// The lexer's own contract on its tokens; traps when it is broken.
void check_tokens(std::string_view text, const kst::List<kst::lex::Token>& tokens) {
  uint32_t previous_end = 0;
  std::vector<size_t> open;
  for (size_t i = 0; i < tokens.size(); ++i) {
    const kst::lex::Token& token = tokens[i];
    if (token.begin < previous_end || token.end <= token.begin || token.end > text.size()) {
      __builtin_trap();
    }
    previous_end = token.end;
    if (token.kind == kst::lex::TokenKind::Literal &&
        (token.suffix < token.begin || token.suffix > token.end)) {
      __builtin_trap();
    }
    if (token.kind == kst::lex::TokenKind::Open) open.push_back(i);
    if (token.kind == kst::lex::TokenKind::Close) {
      if (open.empty() || tokens[open.back()].match != i) __builtin_trap();
      open.pop_back();
    }
  }
  if (!open.empty()) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  kst::List<kst::lex::Token> tokens;
  kst::lex::Error error;
  bool lexes = kst::lex::tokenize(text, tokens, error);
  if (lexes) {
    check_tokens(text, tokens);
  } else if (error.message.empty() || error.offset > text.size()) {
    __builtin_trap();
  }
  // The quick scans agree with the lexer.
  if (kst::lex::plainly_valid(text) && !lexes) __builtin_trap();
  bool one_identifier = lexes && tokens.size() == 1 &&
                        tokens[0].kind == kst::lex::TokenKind::Ident && tokens[0].begin == 0 &&
                        tokens[0].end == text.size();
  if (kst::lex::is_identifier(text) != one_identifier) __builtin_trap();

  kst::standalone::Host host;
  std::string message;
  kst_handle stream = host.parse(text, message);
  if ((stream != 0) != lexes) __builtin_trap();
  if (stream == 0) {
    if (message.empty()) __builtin_trap();
    return 0;
  }
  std::string dump = kst::standalone::canonical_dump(host.table(), stream);

  const kst_host* table = host.table();
  const kst_tree* trees = nullptr;
  size_t count = 0;
  if (table->stream_trees(table->ctx, stream, &trees, &count) != KST_OK) __builtin_trap();
  for (size_t i = 0; i < count; ++i) {
    kst_str out{};
    if (table->tree_debug(table->ctx, trees[i].handle, &out) != KST_OK) __builtin_trap();
    if (table->tree_display(table->ctx, trees[i].handle, &out) != KST_OK) __builtin_trap();
  }

  if (kst::lex::normalized(text).view().find("\r\n") != std::string_view::npos) return 0;
  std::string printed = host.display(stream);
  kst_handle again = host.parse(printed, message);
  if (again == 0 || kst::standalone::canonical_dump(host.table(), again) != dump) __builtin_trap();
  return 0;
}
