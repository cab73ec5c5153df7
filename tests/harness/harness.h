// GoogleTest helpers for the macros' tests: run a registry macro on source
// texts with the standalone host and compare its output with the expected
// source text as token sequences (canonical dumps), never as raw text.
//
//   const kst::testing::MacroCase kCases[] = {
//       {"a title", "main", "\"Hello\"", "async fn main() {}",
//        kst::testing::output("fn main() { ::kestrelon::Window::new(\"Hello\", amain()); }"
//                             "async fn amain() {}")},
//       {"not main", "main", "\"Hello\"", "async fn start() {}",
//        kst::testing::failure("[kestrelon::main] expected `main`, found `start`", "start")},
//   };
//   TEST(Main, Cases) {
//     for (const auto& c : kCases) EXPECT_TRUE(kst::testing::expands_as(c)) << c.name;
//   }
#ifndef KESTRELON_TESTS_HARNESS_HARNESS_H
#define KESTRELON_TESTS_HARNESS_HARNESS_H

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "hosts/standalone/dump.h"
#include "hosts/standalone/host.h"

namespace kst::testing {

// The canonical dump of the tokens of `text`, or "lex error: ..." when it
// does not lex, with idle joints alone (see dump.h), as the outputs are
// compared.
inline std::string dump_of(std::string_view text) {
  standalone::Host host;
  std::string error;
  kst_handle stream = host.parse(text, error);
  if (stream == 0) return "lex error: " + error;
  return standalone::canonical_dump(host.table(), stream, true);
}

// What one macro run gave: the dump and display text of its output, or its
// failure messages, where each is reported and the output beside them.
struct Outcome {
  bool ok = false;
  std::string dump;     // of the output
  std::string display;  // of the output, as the host prints it
  std::string message;  // the failure messages, one a line, or why the run could not start
  // Of each failure, one a line: the token it is reported at, as written in
  // the item (or, after "args ", in the arguments); empty for the use site.
  std::string at;
};

// Runs the macro `name` with `args` as the attribute's arguments (ignored for
// a derive) on `item`.
inline Outcome run_macro(std::string_view name, std::string_view args, std::string_view item) {
  Outcome outcome;
  auto index = standalone::find_macro(name);
  if (!index) {
    outcome.message = "no macro is named `" + std::string(name) + "`";
    return outcome;
  }
  standalone::Host host;
  std::string error;
  std::vector<kst_handle> inputs;
  uint32_t args_source = 0;
  uint32_t item_source = 0;
  if (kst_registry_get(*index)->input_count == 2) {
    inputs.push_back(host.parse(args, error, &args_source));
    if (inputs.back() == 0) {
      outcome.message = "the arguments do not lex: " + error;
      return outcome;
    }
  }
  inputs.push_back(host.parse(item, error, &item_source));
  if (inputs.back() == 0) {
    outcome.message = "the item does not lex: " + error;
    return outcome;
  }
  standalone::Host::Expansion expansion = host.expand(*index, inputs);
  if (expansion.output != 0) {
    outcome.dump = standalone::canonical_dump(host.table(), expansion.output, true);
    outcome.display = host.display(expansion.output);
  }
  if (!expansion.ok()) {
    outcome.message = expansion.failure();
    for (const standalone::Host::Failure& failure : expansion.failures) {
      if (&failure != &expansion.failures.front()) outcome.at += "\n";
      if (!failure.span) continue;
      const standalone::SourceSpan& span = *failure.span;
      if (span.source == item_source) {
        outcome.at += std::string(item.substr(span.begin, span.end - span.begin));
      } else if (span.source == args_source && inputs.size() == 2) {
        outcome.at += "args " + std::string(args.substr(span.begin, span.end - span.begin));
      }
    }
    return outcome;
  }
  outcome.ok = true;
  return outcome;
}

// Where two dumps part: "line N: expected `...`, found `...`".
inline std::string first_difference(std::string_view expected, std::string_view actual) {
  size_t line = 1;
  for (;;) {
    size_t left_end = expected.find('\n');
    size_t right_end = actual.find('\n');
    std::string_view left = expected.substr(0, left_end);
    std::string_view right = actual.substr(0, right_end);
    if (left != right || left_end == std::string_view::npos ||
        right_end == std::string_view::npos) {
      auto shown = [](std::string_view text, bool at_end) {
        return at_end && text.empty() ? std::string("the end") : "`" + std::string(text) + "`";
      };
      return "line " + std::to_string(line) + ": expected " +
             shown(left, left_end == std::string_view::npos) + ", found " +
             shown(right, right_end == std::string_view::npos);
    }
    expected.remove_prefix(left_end + 1);
    actual.remove_prefix(right_end + 1);
    ++line;
  }
}

// What a case expects: the output, as source text, or the failure message,
// with the token it is reported at ("" for the use site, nullptr when the
// case does not say) and the output that stands beside it (nullptr when the
// case does not say).
struct Wanted {
  bool fails;
  const char* text;
  const char* at = nullptr;
  const char* beside = nullptr;
};
inline Wanted output(const char* source) { return {false, source}; }
inline Wanted failure(const char* message, const char* at = nullptr, const char* beside = nullptr) {
  return {true, message, at, beside};
}

// One row of a table of macro cases.
struct MacroCase {
  const char* name;   // what the case shows
  const char* macro;  // "main", "test" or "CapabilityTrait"
  const char* args;   // the attribute's arguments, "" for none
  const char* item;   // the annotated item
  Wanted expected;
};

// Whether the macro of `c` gives the expected tokens, or fails with exactly
// the expected message; the explanation shows both sides.
inline ::testing::AssertionResult expands_as(const MacroCase& c) {
  Outcome outcome = run_macro(c.macro, c.args, c.item);
  const char* name = c.name;
  if (c.expected.fails) {
    if (outcome.ok || outcome.message != c.expected.text) {
      return ::testing::AssertionFailure()
             << name << ": expected the failure\n  " << c.expected.text << "\n"
             << (outcome.ok ? "but the macro gave\n  " + outcome.display
                            : "but it failed with\n  " + outcome.message);
    }
    if (c.expected.at && outcome.at != c.expected.at) {
      return ::testing::AssertionFailure() << name << ": expected the failure at `" << c.expected.at
                                           << "`, but it is at `" << outcome.at << "`";
    }
    if (c.expected.beside && outcome.dump != dump_of(c.expected.beside)) {
      std::string expected = dump_of(c.expected.beside);
      return ::testing::AssertionFailure()
             << name << ": what stands beside the failure differs at dump "
             << first_difference(expected, outcome.dump) << "\nexpected:\n  " << c.expected.beside
             << "\nactual:\n  " << outcome.display;
    }
    return ::testing::AssertionSuccess();
  }
  if (!outcome.ok) {
    return ::testing::AssertionFailure()
           << name << ": expected output, but the macro failed with\n  " << outcome.message;
  }
  std::string expected = dump_of(c.expected.text);
  if (outcome.dump == expected) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << name << ": the output's tokens differ at dump "
         << first_difference(expected, outcome.dump) << "\nexpected:\n  " << c.expected.text
         << "\nactual:\n  " << outcome.display;
}

}  // namespace kst::testing

#endif
