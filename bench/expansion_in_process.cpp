// B3: expansions in process, on the standalone host (Google Benchmark).
//
// For each macro, typical inputs (those of the unit tests) and inputs of
// 1 KB, 10 KB, 100 KB and 1 MB: a big function body for `main` and `test`,
// many fields for the derive. Each input is timed two ways:
//   expand/...    the expansion alone (kst_expand on inputs the host has
//                 parsed beforehand, timed by hand around the call);
//   pipeline/...  what kestrelon-expand does with it: a new host, the
//                 inputs parsed, the expansion, its output printed.
// bench/expansion_in_process.py builds this optimised, runs it and prints the tables.
//
//   expansion_in_process [--smoke | --once] [Google Benchmark flags]
//
// --smoke runs each benchmark once, up to 10 KB: whether it still runs.
// --once runs each benchmark once, at every size: for counting one
// expansion's instructions under valgrind where the kernel counts none.
#include <benchmark/benchmark.h>
#include <linux/perf_event.h>
#include <malloc.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "hosts/standalone/host.h"

namespace {

// Bytes allocated through operator new so far: what an expansion allocates
// is shown next to its time.
size_t allocated = 0;

void* allocate(size_t size) {
  allocated += size;
  if (void* memory = std::malloc(size == 0 ? 1 : size)) return memory;
  throw std::bad_alloc();
}

}  // namespace

void* operator new(size_t size) { return allocate(size); }
void* operator new[](size_t size) { return allocate(size); }
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete[](void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, size_t) noexcept { std::free(memory); }
void operator delete[](void* memory, size_t) noexcept { std::free(memory); }

namespace {

// The user-space instructions this thread runs, counted by the kernel where
// it lets a process count its own (perf_event_paranoid up to 2): a figure
// that the load of a shared machine barely moves.
class Instructions {
 public:
  Instructions() {
    perf_event_attr attr{};
    attr.type = PERF_TYPE_HARDWARE;
    attr.size = sizeof attr;
    attr.config = PERF_COUNT_HW_INSTRUCTIONS;
    attr.exclude_kernel = 1;
    attr.exclude_hv = 1;
    fd_ = static_cast<int>(syscall(SYS_perf_event_open, &attr, 0, -1, -1, 0));
  }
  ~Instructions() {
    if (fd_ >= 0) close(fd_);
  }
  Instructions(const Instructions&) = delete;
  Instructions& operator=(const Instructions&) = delete;

  bool counted() const { return fd_ >= 0; }
  uint64_t now() const {
    uint64_t count = 0;
    if (fd_ < 0 || ::read(fd_, &count, sizeof count) != static_cast<ssize_t>(sizeof count))
      return 0;
    return count;
  }

 private:
  int fd_;
};

struct Input {
  const char* macro;  // a registry name
  std::string args;   // the attribute's arguments (unused for the derive)
  std::string item;
};

// Statements up to `size` bytes, as a function body holds them.
std::string body(size_t size) {
  static const char kLine[] =
      "    let value = compute(1, \"text\", [1.5, 2.5]) + other::path::<u8>(x)?;\n";
  std::string out;
  out.reserve(size + sizeof kLine);
  while (out.size() + sizeof kLine - 1 <= size) out += kLine;
  return out;
}

// Capability fields up to `size` bytes.
std::string fields(size_t size) {
  std::string out;
  for (size_t i = 0;; ++i) {
    std::string field =
        "    pub f" + std::to_string(i) + ": fn(node: HandleUntyped, x: u8) -> Vec<u8>,\n";
    if (out.size() + field.size() > size) break;
    out += field;
  }
  return out;
}

const char kFiveFields[] =
    "pub struct Caps {\n"
    "    pub update: fn(node: HandleUntyped, dt: f32),\n"
    "    pub move_by: fn(node: HandleUntyped, x: f32, y: f32),\n"
    "    pub size: fn(node: HandleUntyped) -> f32,\n"
    "    pub label: fn(node: HandleUntyped) -> &'static str,\n"
    "    pub bounds: fn(node: HandleUntyped, scale: (f32, f32)) -> (f32, f32),\n"
    "}";

struct Case {
  std::string name;
  Input input;
  size_t size;  // bytes of the scaled part, 0 for a typical input
};

std::vector<Case> cases(bool smoke) {
  std::vector<Case> all = {
      {"main/title",
       {"main", "\"Hello\"",
        "async fn main() {\n    println!(\"Hello from inside the window\");\n}"},
       0},
      {"main/config,result,rename",
       {"main", "window_conf",
        "#[kestrelon(crate_rename = \"engine\")]\n"
        "async fn main() -> Result<(), String> {\n    run().await\n}"},
       0},
      {"test/plain",
       {"test", "",
        "async fn loads_a_scene() {\n    let scene = load(\"level.toml\").await;\n"
        "    assert!(scene.is_ok());\n}"},
       0},
      {"test/attributes",
       {"test", "",
        "/// Fails as it should.\n#[ignore]\n#[should_panic(expected = \"boom\")]\n"
        "async fn fails() {\n    boom().await;\n}"},
       0},
      {"derive/5 fields", {"CapabilityTrait", "", kFiveFields}, 0},
  };
  for (size_t size = 1000; size <= (smoke ? 10000u : 1000000u); size *= 10) {
    std::string label = size >= 1000000 ? std::to_string(size / 1000000) + "MB"
                                        : std::to_string(size / 1000) + "KB";
    all.push_back({"main/body:" + label,
                   {"main", "\"Hello\"", "async fn main() {\n" + body(size) + "}"},
                   size});
    all.push_back(
        {"test/body:" + label, {"test", "", "async fn big() {\n" + body(size) + "}"}, size});
    all.push_back({"derive/fields:" + label,
                   {"CapabilityTrait", "", "pub struct Caps {\n" + fields(size) + "}"},
                   size});
  }
  return all;
}

// The inputs of `input` parsed by `host`, in the macro's order.
std::vector<kst_handle> parse(kst::standalone::Host& host, size_t index, const Input& input,
                              benchmark::State& state) {
  std::vector<kst_handle> inputs;
  std::string error;
  if (kst_registry_get(index)->input_count == 2) inputs.push_back(host.parse(input.args, error));
  inputs.push_back(host.parse(input.item, error));
  for (kst_handle handle : inputs) {
    if (handle == 0) state.SkipWithError(("the input does not lex: " + error).c_str());
  }
  return inputs;
}

void expand(benchmark::State& state, const Input& input) {
  size_t index = *kst::standalone::find_macro(input.macro);
  Instructions instructions;
  size_t bytes = 0;
  uint64_t counted = 0;
  for (auto _ : state) {
    kst::standalone::Host host;
    std::vector<kst_handle> inputs = parse(host, index, input, state);
    size_t before = allocated;
    uint64_t first = instructions.now();
    auto start = std::chrono::steady_clock::now();
    kst::standalone::Host::Expansion expansion = host.expand(index, inputs);
    auto end = std::chrono::steady_clock::now();
    counted += instructions.now() - first;
    bytes += allocated - before;
    if (!expansion.ok()) state.SkipWithError(expansion.failure().c_str());
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());
  }
  state.counters["allocated"] =
      benchmark::Counter(static_cast<double>(bytes), benchmark::Counter::kAvgIterations);
  if (instructions.counted()) {
    state.counters["instructions"] =
        benchmark::Counter(static_cast<double>(counted), benchmark::Counter::kAvgIterations);
  }
}

void pipeline(benchmark::State& state, const Input& input) {
  size_t index = *kst::standalone::find_macro(input.macro);
  for (auto _ : state) {
    kst::standalone::Host host;
    std::vector<kst_handle> inputs = parse(host, index, input, state);
    kst::standalone::Host::Expansion expansion = host.expand(index, inputs);
    if (!expansion.ok()) state.SkipWithError(expansion.failure().c_str());
    benchmark::DoNotOptimize(host.display(expansion.output));
  }
}

}  // namespace

int main(int argc, char** argv) {
  bool smoke = false, once = false;
  std::vector<char*> args;
  for (int i = 0; i < argc; ++i) {
    if (std::strcmp(argv[i], "--smoke") == 0) {
      smoke = once = true;
    } else if (std::strcmp(argv[i], "--once") == 0) {
      once = true;
    } else {
      args.push_back(argv[i]);
    }
  }
  for (const Case& c : cases(smoke)) {
    // About 0.2 s of setup and expansion for each size; typical inputs take
    // microseconds.
    int64_t iterations = once ? 1 : c.size == 0 ? 20000 : static_cast<int64_t>(20000000 / c.size);
    benchmark::RegisterBenchmark(("expand/" + c.name).c_str(), expand, c.input)
        ->UseManualTime()
        ->Iterations(iterations)
        ->Unit(benchmark::kMicrosecond);
    auto* whole = benchmark::RegisterBenchmark(("pipeline/" + c.name).c_str(), pipeline, c.input)
                      ->Unit(benchmark::kMicrosecond);
    if (once) whole->Iterations(1);
  }
  // Freed memory stays with the process, as it does between the small inputs'
  // iterations: without this, each iteration of a large input would get its
  // memory afresh from the kernel, page faults included, and the sizes could
  // not be compared.
  mallopt(M_MMAP_THRESHOLD, 1 << 30);
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
