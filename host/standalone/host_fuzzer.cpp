// libFuzzer target: any text either fails to lex with a message, or parses
// into trees whose display lexes back into the same tokens, and whose debug
// texts and dump can be made. Build with -fsanitize=fuzzer,address,undefined.
//
// One text cannot come back: rustc drops a CR before a LF once, so `\r\r\n`
// reads as `\r\n`, which a string's line continuation may keep (it skips
// CRs); read again, that loses one more CR.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "../lexer.h"
#include "dump.h"
#include "host.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  std::vector<kst::lex::Token> tokens;
  kst::lex::Error error;
  bool lexes = kst::lex::tokenize(text, tokens, error);
  if (!lexes && error.message.empty()) __builtin_trap();

  kst::standalone::Host host;
  std::string message;
  kst_handle stream = host.parse(text, message);
  if ((stream != 0) != lexes) __builtin_trap();
  if (stream == 0) return 0;
  std::string dump = kst::standalone::canonical_dump(host.table(), stream);
  if (kst::lex::normalized(text).find("\r\n") != std::string::npos) return 0;
  std::string printed = host.display(stream);
  kst_handle again = host.parse(printed, message);
  if (again == 0 || kst::standalone::canonical_dump(host.table(), again) != dump) __builtin_trap();

  const kst_host* table = host.table();
  const kst_tree* trees = nullptr;
  size_t count = 0;
  table->stream_trees(table->ctx, stream, &trees, &count);
  for (size_t i = 0; i < count; ++i) {
    kst_str out{};
    table->tree_debug(table->ctx, trees[i].handle, &out);
    table->tree_display(table->ctx, trees[i].handle, &out);
  }
  return 0;
}
