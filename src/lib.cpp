// The registry of the library's three macros and the expansion entry through
// which a host calls them; the helpers that the macros share.
#include "lib.h"

#include <cstring>
#include <exception>
#include <new>
#include <stdexcept>

namespace kst {
namespace {

// The array length counts the closing zero, so `text("main")` has N = 5 and a length of 4. The
// result points at the literal itself, which lives as long as the program.
template <size_t N>
constexpr kst_str text(const char (&literal)[N]) {
  return {literal, N - 1};
}

// The registry row gives the number of these lines by hand, so adding or removing one means
// changing the 2 there.
constexpr kst_str kCapabilityTraitDocs[] = {
    text("Very experimental thing for kestrelon::experimantal::scene"),
    text("Maybe will go away in future versions"),
};

// Adapts a macro to the common signature of the registry. It indexes `inputs` unchecked and relies
// on `kst_expand` having compared the count first.
TokenStream run_main(const kst_host* host, const kst_handle* inputs) {
  return main(TokenStream(host, inputs[0]), TokenStream(host, inputs[1]));
}
TokenStream run_test(const kst_host* host, const kst_handle* inputs) {
  return test(TokenStream(host, inputs[0]), TokenStream(host, inputs[1]));
}
// A derive has no arguments of its own, so the item is the only input.
TokenStream run_capability_trait(const kst_host* host, const kst_handle* inputs) {
  return capability_trait_macro(TokenStream(host, inputs[0]));
}

// Joins what a host may read about a macro with what only the expansion needs; `kst_registry_get`
// gives out the address of `info` alone.
struct Descriptor {
  kst_macro_info info;
  // How the macro's generic failures begin.
  const char* prefix;
  // Reads as many inputs as `info` declares, so the two must be changed together.
  TokenStream (*run)(const kst_host* host, const kst_handle* inputs);
};

// The registry, in the order the host registers the macros.
constexpr Descriptor kRegistry[] = {
    {{KST_ATTRIBUTE, text("main"), nullptr, 0, nullptr, 0, 2}, "[kestrelon::main]", run_main},
    {{KST_ATTRIBUTE, text("test"), nullptr, 0, nullptr, 0, 2}, "[kestrelon::test]", run_test},
    {{KST_DERIVE, text("CapabilityTrait"), nullptr, 0, kCapabilityTraitDocs, 2, 1},
     "[CapabilityTrait]",
     run_capability_trait},
};
constexpr size_t kRegistryCount = sizeof(kRegistry) / sizeof(kRegistry[0]);

// Hands the failure message to the host. Building the message may itself run
// out of memory; the host then gets a fixed text.
void report(const kst_host* host, const Descriptor& macro, bool generic,
            std::initializer_list<std::string_view> parts) noexcept {
  // The function is `noexcept`: an exception that left it would end the process, hence the
  // catch-all around the string building.
  try {
    std::string message;
    if (generic) message.append(macro.prefix).append(" ");
    for (std::string_view part : parts) message.append(part);
    // The text belongs to the local `message`, so it is valid only while this call lasts.
    host->expansion_failed(host->ctx, kst_str{message.data(), message.size()});
  } catch (...) {
    // A static array needs no allocation, which may be what has just failed.
    static const char kFallback[] = "out of memory while reporting a failure";
    host->expansion_failed(host->ctx, kst_str{kFallback, sizeof(kFallback) - 1});
  }
}

}  // namespace

// The flag decides whether `report` puts the macro's prefix in front. `fail("x")` in the derive
// reaches the host as `[CapabilityTrait] x`, `fail_exactly("x")` as plain `x`.
void fail(std::string message) { throw Failure{std::move(message), true}; }
void fail_exactly(std::string message) { throw Failure{std::move(message), false}; }

std::string Expected::text() const {
  std::string text(first_);
  text.append(second_).append(third_);
  return text;
}

// Does not return: an absent tree means the input ended, and otherwise the tree that was found is
// quoted.
void fail_expected(const Expected& what, const std::optional<TokenTree>& found) {
  if (!found) fail("unexpected end of input, expected " + what.text());
  fail("expected " + what.text() + ", found `" + std::string(found->to_string()) + "`");
}

TokenTree take(Cursor& cursor, const Expected& what) {
  auto tree = cursor.next();
  if (!tree) fail_expected(what, tree);
  return *tree;
}

// `next_group` leaves a tree that is not a group in place, so the peek after it names the very
// token that was in the way, or nothing at the end.
Group take_group(Cursor& cursor, const Expected& what) {
  auto group = next_group(cursor);
  if (!group) fail_expected(what, cursor.peek());
  return *group;
}

// Compares the printed token, so it serves for punctuation such as `#` and `>` as well as for
// words.
void expect_word(const TokenTree& tree, std::string_view word) {
  if (tree.to_string() != word) fail_expected({"`", word, "`"}, tree);
}

TokenTree take_word(Cursor& cursor, std::string_view word) {
  TokenTree tree = take(cursor, {"`", word, "`"});
  expect_word(tree, word);
  return tree;
}

// Has two ways to fail: at the end of input `what` is reported with the prefix, while a token of
// another kind gives the caller's sentence unchanged.
TokenTree take_ident(Cursor& cursor, const Expected& what, const char* not_an_identifier) {
  TokenTree tree = take(cursor, what);
  if (!tree.is_ident()) fail_exactly(not_an_identifier);
  return tree;
}

bool is_punct(const TokenTree& tree, char ch) {
  auto punct = tree.as_punct();
  return punct && punct->as_char() == static_cast<char32_t>(ch);
}

std::optional<Group> next_group(Cursor& cursor) {
  auto tree = cursor.peek();
  if (!tree || !tree->is_group()) return std::nullopt;
  cursor.next();
  return tree->as_group();
}

// Moves the cursor only on a literal, so a caller can still peek at what stood there instead.
// `"engine"` has 8 bytes, so `last` is 7 and the 6 bytes between the quotes are returned. Escapes
// stay as written, and a literal that does not begin with a quote is returned whole.
std::optional<std::string> next_literal_text(Cursor& cursor) {
  auto tree = cursor.peek();
  if (!tree || !tree->is_literal()) return std::nullopt;
  std::string literal(tree->to_string());
  if (!literal.empty() && literal.front() == '"') {
    // The first character is the opening quote; the last is the closing quote
    // or the end of a suffix, which may take several bytes: it goes whole.
    size_t last = literal.size() - 1;
    while (last > 0 && (static_cast<unsigned char>(literal[last]) & 0xC0) == 0x80) --last;
    // For `""` the closing quote is at index 1 and nothing lies between the two.
    literal = last > 1 ? literal.substr(1, last - 1) : std::string();
  }
  cursor.next();
  return literal;
}

// Turns a lexing error into a failure that says the generated text was at fault and not the user's
// input.
TokenStream parse_generated(const kst_host* host, std::string_view text) {
  try {
    return TokenStream::parse(host, text);
  } catch (const LexError& error) {
    fail("generated code does not form valid tokens: " + error.message);
  }
}

// Takes host and span from `original`, so the new name points at the place of the old one.
Ident replacement_ident(std::string_view text, const TokenTree& original) {
  try {
    return Ident::make(original.host(), text, original.span());
  } catch (const LexError& error) {
    fail(error.message);
  }
}

std::string format(std::string_view pattern, std::initializer_list<std::string_view> args) {
  std::string out;
  append_format(out, pattern, args);
  return out;
}

// Fills a template: `{}` takes the next argument, `{N}` the one with that index without advancing
// the count, and doubled braces give single ones. `pub trait {}Trait {{` with `Mover` becomes `pub
// trait MoverTrait {`. Text is appended, so `out` keeps what it had; a bad template throws partway
// and may leave a piece behind.
void append_format(std::string& out, std::string_view pattern,
                   std::initializer_list<std::string_view> args) {
  // Plain runs of the pattern are copied whole, up to the next brace, which
  // memchr finds: the templates are mostly plain text.
  const char* text = pattern.data();
  size_t size = pattern.size();
  // Gives `size` when no such brace is left, so that value means "none" in all the comparisons
  // below.
  auto next = [&](char brace, size_t from) {
    if (from >= size) return size;
    const void* found = std::memchr(text + from, brace, size - from);
    return found == nullptr ? size : static_cast<size_t>(static_cast<const char*>(found) - text);
  };
  size_t next_open = next('{', 0);
  size_t next_close = next('}', 0);
  size_t needed = size;
  for (std::string_view arg : args) needed += arg.size();
  out.reserve(out.size() + needed);
  size_t next_arg = 0;
  auto arg = [&](size_t index) {
    // A logic error marks a mistake in a template and not in the user's code; `kst_expand` reports
    // it as an internal error.
    if (index >= args.size()) throw std::logic_error("template placeholder without an argument");
    out.append(args.begin()[index]);
  };
  size_t i = 0;
  while (i < size) {
    // Each position is searched again only once the scan has passed it, so plain text is not
    // scanned anew for every placeholder.
    if (next_open < i) next_open = next('{', i);
    if (next_close < i) next_close = next('}', i);
    size_t run = next_open < next_close ? next_open : next_close;
    out.append(text + i, run - i);
    if (run == size) break;
    i = run;
    char c = text[i];
    // Doubled braces are tested before placeholders. This is how `{{:?}}` comes out as `{:?}`,
    // left for the generated Rust code to interpret.
    if (i + 1 < size && text[i + 1] == c) {
      out.push_back(c);
      i += 2;
    } else if (c == '{') {
      size_t close = next_close;
      if (close == size) throw std::logic_error("unclosed template placeholder");
      if (close == i + 1) {
        arg(next_arg++);
      } else {
        // Builds the index digit by digit: `{12}` gives 1, then 1 * 10 + 2 = 12.
        size_t index = 0;
        for (size_t digit = i + 1; digit < close; ++digit) {
          if (text[digit] < '0' || text[digit] > '9') {
            throw std::logic_error("bad template placeholder");
          }
          index = index * 10 + static_cast<size_t>(text[digit] - '0');
        }
        arg(index);
      }
      i = close + 1;
    } else {
      throw std::logic_error("single closing brace in template");
    }
  }
}

}  // namespace kst

extern "C" {

uint32_t kst_abi_version(void) noexcept { return KST_ABI_VERSION; }

size_t kst_registry_count(void) noexcept { return kst::kRegistryCount; }

// Returns null past the last macro; otherwise the pointer refers to constant data that stays
// valid.
const kst_macro_info* kst_registry_get(size_t index) noexcept {
  return index < kst::kRegistryCount ? &kst::kRegistry[index].info : nullptr;
}

// The boundary between the host's C interface and the C++ code: exceptions end here as a message
// and a status. `*out` is written only on success.
kst_status kst_expand(size_t index, const kst_host* host, const kst_handle* inputs,
                      size_t input_count, kst_handle* out) noexcept {
  using namespace kst;
  // A table of another shape cannot even be asked to take a message.
  if (host == nullptr || host->abi_version != KST_ABI_VERSION ||
      host->table_size != sizeof(kst_host) || index >= kRegistryCount || out == nullptr) {
    return KST_FAILED;
  }
  const Descriptor& macro = kRegistry[index];
  // Must come before `run`, which reads the inputs without looking at their number.
  if (input_count != macro.info.input_count || inputs == nullptr) {
    report(host, macro, true, {"called with the wrong number of input streams"});
    return KST_FAILED;
  }
  try {
    *out = macro.run(host, inputs).handle();
    return KST_OK;
  } catch (const Failure& failure) {
    report(host, macro, failure.generic, {failure.message});
  } catch (const HostError& error) {
    report(host, macro, true, {"host operation `", error.operation, "` failed: ", error.message});
  } catch (const LexError& error) {
    report(host, macro, true, {error.message});
  } catch (const std::bad_alloc&) {
    // Has to precede the `std::exception` handler, which would otherwise catch it as its base
    // class.
    report(host, macro, true, {"out of memory"});
  } catch (const std::exception& error) {
    report(host, macro, true, {"internal error: ", error.what()});
  } catch (...) {
    report(host, macro, true, {"internal error"});
  }
  // Reached after a handler has made its one report.
  return KST_FAILED;
}

}  // extern "C"
