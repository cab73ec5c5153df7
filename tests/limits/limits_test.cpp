// The limits of the standalone host, of each macro and of kestrelon-expand's
// in-place expansion: 100,000 nested groups and 10 MB items are expanded, or
// fail with a clear message, without running out of stack and in time
// proportional to the input. Each case runs at a
// hundredth, a tenth and the whole of its size and prints its times with the
// ratio to the size before, and the process's peak resident memory so far (a
// case that took much more memory than those before it would raise it); the
// test asserts the outcome only, never a time or a size of memory.
// Every run has a thread with a stack of kStackSize of its own, far less than
// the 8 MB that rustc gives a macro, so that stack use growing with the depth
// of nesting would overflow it.
//
// Every input carries the word `deepest_marker` at its innermost or last
// place: an expansion that succeeds must still hold it in its print. A
// failure's message shows an excerpt of the tokens at fault, whatever their
// size: at most kMaxMessage bytes a failure.
#include <gtest/gtest.h>
#include <pthread.h>
#ifdef _WIN32
#include <windows.h>
// After windows.h, which it needs.
#include <psapi.h>
#else
#include <sys/resource.h>
#endif

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hosts/standalone/host.h"
#include "tools/expand/in_place.h"

namespace {

// The process's peak resident memory so far, in MB.
long peak_megabytes() {
#ifdef _WIN32
  PROCESS_MEMORY_COUNTERS counters{};
  GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters);
  return static_cast<long>(counters.PeakWorkingSetSize >> 20);
#else
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss / 1024;
#endif
}

using Clock = std::chrono::steady_clock;

constexpr std::string_view kMarker = "deepest_marker";
constexpr size_t kMegabytes10 = 10'000'000;
constexpr size_t kMegabyte = 1'000'000;
constexpr size_t kGroups100k = 100'000;
constexpr size_t kStackSize = 512 * 1024;
constexpr size_t kMaxMessage = 400;

// `size` bytes of statements, the marker in the last one.
std::string body(size_t size) {
  constexpr std::string_view kLine =
      "    let value = compute(1, \"text\", [1.5, 2.5]) + other::path::<u8>(x)?;\n";
  std::string out;
  out.reserve(size + kLine.size());
  while (out.size() + kLine.size() < size) out.append(kLine);
  out.append("    ").append(kMarker).append("();\n");
  return out;
}

// `depth` nested parentheses around `inside`.
std::string nested(size_t depth, std::string_view inside = kMarker) {
  return std::string(depth, '(') + std::string(inside) + std::string(depth, ')');
}

std::string repeated(std::string_view text, size_t times) {
  std::string out;
  out.reserve(text.size() * times);
  for (size_t i = 0; i < times; ++i) out.append(text);
  return out;
}

// `size` bytes of capability fields, the marker the last one's name.
std::string fields(size_t size) {
  std::string out;
  for (size_t i = 0; out.size() < size; ++i) {
    out += "    pub f" + std::to_string(i) + ": fn(node: HandleUntyped, x: u8) -> Vec<u8>,\n";
  }
  out.append("    pub ").append(kMarker).append(": fn(node: HandleUntyped),\n");
  return out;
}

struct Input {
  std::string args;
  std::string item;
};

// A file of one item under `attribute`: `async fn NAME() {BODY}`.
Input function_file(std::string_view attribute, std::string_view name, std::string_view body) {
  return {"", std::string(attribute) + "\nasync fn " + std::string(name) + "() {" +
                  std::string(body) + "}\n"};
}

// A file of one struct of `fields` that derives CapabilityTrait.
Input derive_file(std::string_view fields) {
  return {"", "use kestrelon::CapabilityTrait;\n#[derive(CapabilityTrait)]\npub struct S {\n" +
                  std::string(fields) + "}\n"};
}

// The `macro` of a case that expands its item as a file, in place.
constexpr const char* kInPlace = "kestrelon-expand FILE";

struct LimitCase {
  const char* name;
  // A registry name, "" for the host alone (parse and print), or kInPlace
  // for the in-place expansion of the item as a whole file.
  const char* macro;
  size_t size;  // the whole size, in the unit that `make` counts
  Input (*make)(size_t size);
  // Empty for an expansion that succeeds; else how its failure begins (in
  // place: its first failure, from its position on).
  const char* failure;
};

const LimitCase kCases[] = {
    {"host: a 10 MB text", "", kMegabytes10,
     [](size_t n) {
       return Input{"", "fn f() {\n" + body(n) + "}"};
     },
     ""},
    {"host: 100,000 nested groups", "", kGroups100k,
     [](size_t n) {
       return Input{"", nested(n)};
     },
     ""},
    {"host: an identifier of 10 MB of combining marks", "", kMegabytes10,
     [](size_t n) {
       // Classes 230 and 220 by turns: normalizing the identifier reorders them all.
       return Input{"", "fn a" + repeated("\xCC\x81\xCC\x96", n / 4) + "() { " +
                            std::string(kMarker) + "(); }"};
     },
     ""},
    {"host: a lex error after 10 MB", "", kMegabytes10,
     [](size_t n) {
       return Input{"", body(n) + "\"unterminated"};
     },
     "the item does not lex"},

    {"main: a 10 MB body", "main", kMegabytes10,
     [](size_t n) {
       return Input{"\"T\"", "async fn main() {\n" + body(n) + "}"};
     },
     ""},
    {"main: 100,000 nested groups in the body", "main", kGroups100k,
     [](size_t n) {
       return Input{"\"T\"", "async fn main() { " + nested(n) + "; }"};
     },
     ""},
    {"main: 100,000 nested groups as the argument", "main", kGroups100k,
     [](size_t n) {
       return Input{nested(n), "async fn main() {}"};
     },
     "Wrong argument: Group { delimiter: Parenthesis"},
    {"main: a 10 MB group as the argument", "main", kMegabytes10,
     [](size_t n) {
       return Input{"(" + repeated("argument, ", n / 10) + std::string(kMarker) + ")",
                    "async fn main() {}"};
     },
     "Wrong argument: Group { delimiter: Parenthesis, stream: TokenStream [Ident"},
    {"main: a 1 MB crate_rename path, twice in the generated code", "main", kMegabyte,
     [](size_t n) {
       std::string path = repeated("segment::", n / 9) + std::string(kMarker);
       return Input{"\"T\"", "#[kestrelon(crate_rename = \"" + path +
                                 "\")] async fn main() -> Result<(), ()> { Ok(()) }"};
     },
     ""},
    {"main: 100,000 option attributes", "main", kGroups100k,
     [](size_t n) {
       return Input{"\"T\"", repeated("#[kestrelon(crate_rename = \"engine\")]\n", n) +
                                 "#[kestrelon(crate_rename = \"" + std::string(kMarker) +
                                 "\")] async fn main() {}"};
     },
     ""},

    {"test: a 10 MB body", "test", kMegabytes10,
     [](size_t n) {
       return Input{"", "async fn t() {\n" + body(n) + "}"};
     },
     ""},
    {"test: 100,000 nested groups in the body", "test", kGroups100k,
     [](size_t n) {
       return Input{"", "async fn t() { " + nested(n) + "; }"};
     },
     ""},
    {"test: 100,000 attributes", "test", kGroups100k,
     [](size_t n) {
       return Input{"", repeated("#[allow(unused)] #[ignore]\n", n / 2) + "async fn " +
                            std::string(kMarker) + "() {}"};
     },
     ""},

    {"CapabilityTrait: 10 MB of fields", "CapabilityTrait", kMegabytes10,
     [](size_t n) {
       return Input{"", "pub struct S {\n" + fields(n) + "}"};
     },
     ""},
    {"CapabilityTrait: 100,000 nested groups in a parameter type", "CapabilityTrait", kGroups100k,
     [](size_t n) {
       return Input{"", "pub struct S { pub f: fn(node: HandleUntyped, x: " + nested(n) + ") -> " +
                            nested(n) + " }"};
     },
     ""},
    {"CapabilityTrait: a failure that shows a 1 MB parameter list", "CapabilityTrait", kMegabyte,
     [](size_t n) {
       return Input{"", "pub struct S { pub f: fn(dt: f32" +
                            repeated(", x: Vec<Option<u8>>", n / 20) + ") }"};
     },
     "[CapabilityTrait] field `f` must take the node handle first"},

    {"in place: main with a 10 MB body", kInPlace, kMegabytes10,
     [](size_t n) { return function_file("#[kestrelon::main(\"T\")]", "main", "\n" + body(n)); },
     ""},
    {"in place: 100,000 nested groups in main's body", kInPlace, kGroups100k,
     [](size_t n) { return function_file("#[kestrelon::main(\"T\")]", "main", nested(n) + ";"); },
     ""},
    {"in place: 100,000 nested groups as main's argument", kInPlace, kGroups100k,
     [](size_t n) { return function_file("#[kestrelon::main" + nested(n) + "]", "main", ""); },
     "1:19: Wrong argument: Group { delimiter: Parenthesis"},
    {"in place: a failure before a 10 MB body", kInPlace, kMegabytes10,
     [](size_t n) { return function_file("#[kestrelon::main(\"T\")]", "start", "\n" + body(n)); },
     "2:10: [kestrelon::main] expected `main`, found `start`"},
    {"in place: a test with 100,000 attributes", kInPlace, kGroups100k,
     [](size_t n) {
       return function_file(
           "#[kestrelon::test]\n" + repeated("#[allow(unused)] #[ignore]\n", n / 2), kMarker, "");
     },
     ""},
    {"in place: 10 MB of fields", kInPlace, kMegabytes10,
     [](size_t n) { return derive_file(fields(n)); }, ""},
    {"in place: 100,000 nested groups in a field's lint level", kInPlace, kGroups100k,
     [](size_t n) {
       return derive_file("    #[allow" + nested(n) + "]\n    pub f: fn(node: HandleUntyped),\n");
     },
     ""},
    {"in place: 100,000 nested blocks in a field's lint level", kInPlace, kGroups100k,
     [](size_t n) {
       return derive_file("    #[allow(" + std::string(n, '{') + std::string(kMarker) +
                          std::string(n, '}') + ")]\n    pub f: fn(node: HandleUntyped),\n");
     },
     ""},
    {"in place: 100,000 nested groups in a parameter type", kInPlace, kGroups100k,
     [](size_t n) {
       return derive_file("    pub f: fn(node: HandleUntyped, x: " + nested(n) + "),\n");
     },
     ""},
};

// What one run gave: the print of the output (the host alone: of the parsed
// item), or the failure message. Unlike the unit tests' harness, it makes no
// canonical dump, whose indentation grows with the depth of nesting.
struct Outcome {
  bool ok = false;
  std::string display;
  std::string message;
};

// The in-place expansion of `file`: its text, or its failures, one a line.
Outcome run_in_place(const std::string& file) {
  Outcome outcome;
  kst::expand::FileExpansion expansion = kst::expand::expand_file(file);
  if (expansion.lex_error) {
    outcome.message = "the file does not lex: " + expansion.lex_error->message;
    return outcome;
  }
  for (const kst::expand::Message& failure : expansion.failures) {
    if (!outcome.message.empty()) outcome.message += "\n";
    outcome.message += failure.position + ": " + failure.message;
  }
  outcome.ok = expansion.failures.empty();
  outcome.display = std::move(expansion.text);
  return outcome;
}

Outcome run(const LimitCase& c, const Input& input) {
  if (c.macro == kInPlace) return run_in_place(input.item);
  Outcome outcome;
  kst::standalone::Host host;
  std::vector<kst_handle> inputs;
  std::optional<size_t> macro = kst::standalone::find_macro(c.macro);
  if (macro && kst_registry_get(*macro)->input_count == 2) {
    inputs.push_back(host.parse(input.args, outcome.message));
    if (inputs.back() == 0) {
      outcome.message = "the arguments do not lex: " + outcome.message;
      return outcome;
    }
  }
  inputs.push_back(host.parse(input.item, outcome.message));
  if (inputs.back() == 0) {
    outcome.message = "the item does not lex: " + outcome.message;
    return outcome;
  }
  kst_handle output = inputs.back();
  if (macro) {
    // A failed expansion may still give an output: what stands in for the item.
    kst::standalone::Host::Expansion expansion = host.expand(*macro, inputs);
    if (!expansion.ok()) {
      outcome.message = expansion.failure();
      return outcome;
    }
    output = expansion.output;
  }
  outcome.ok = true;
  outcome.display = host.display(output);
  return outcome;
}

// Runs `body` on a new thread whose stack is kStackSize bytes.
template <typename Body>
void on_small_stack(Body& body) {
  pthread_attr_t attributes;
  ASSERT_EQ(pthread_attr_init(&attributes), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&attributes, kStackSize), 0);
  pthread_t thread;
  auto start = [](void* argument) -> void* {
    (*static_cast<Body*>(argument))();
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&thread, &attributes, start, &body), 0);
  ASSERT_EQ(pthread_join(thread, nullptr), 0);
  pthread_attr_destroy(&attributes);
}

TEST(Limits, EachCaseAtThreeSizes) {
  std::printf("%-62s %10s %19s %19s %9s\n", "seconds at the size of", "1/100", "1/10 (ratio)",
              "whole (ratio)", "peak MB");
  for (const LimitCase& c : kCases) {
    std::printf("%-62s", c.name);
    double previous = 0;
    for (size_t divisor : {100, 10, 1}) {
      Input input = c.make(c.size / divisor);
      Outcome outcome;
      double seconds = 0;
      auto timed_run = [&] {
        Clock::time_point start = Clock::now();
        outcome = run(c, input);
        seconds = std::chrono::duration<double>(Clock::now() - start).count();
      };
      on_small_stack(timed_run);

      if (*c.failure == '\0') {
        EXPECT_TRUE(outcome.ok) << c.name << ": " << outcome.message.substr(0, 300);
        EXPECT_NE(outcome.display.find(kMarker), std::string::npos) << c.name;
      } else {
        EXPECT_FALSE(outcome.ok) << c.name;
        EXPECT_EQ(outcome.message.rfind(c.failure, 0), 0u)
            << c.name << ": " << outcome.message.substr(0, 300);
        EXPECT_LE(outcome.message.size(), kMaxMessage) << c.name;
      }
      std::printf(" %8.3f s", seconds);
      if (previous > 0) std::printf(" (x%4.1f)", seconds / previous);
      previous = seconds;
    }
    std::printf(" %9ld\n", peak_megabytes());
    std::fflush(stdout);
  }
}

}  // namespace
