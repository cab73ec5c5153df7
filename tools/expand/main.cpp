// kestrelon-expand: the library's macros and token view without a compiler.
//
//   kestrelon-expand FILE
//       expands every use of the macros in the Rust source file FILE in place
//       (see in_place.h) and prints the whole file; a macro that fails prints
//       `FILE:LINE:COL: message` on standard error, and what is left as
//       written where rustc may expand it `FILE:LINE:COL: note: message`
//   kestrelon-expand tokens FILE
//       prints the canonical token dump of FILE (`-` is standard input)
//   kestrelon-expand display FILE
//       prints the display text of FILE's tokens, as the host prints a stream
//   kestrelon-expand pretty FILE
//       prints FILE's tokens laid out as the in-place expansion lays out
//       generated code (pretty.h), or their display text where that layout
//       would not read back into the same tokens
//   kestrelon-expand macro NAME [--args TEXT] [--tokens] FILE
//       runs the macro NAME (main, test, CapabilityTrait) on the tokens of
//       FILE as its item, TEXT as an attribute's arguments, and prints the
//       output's display text, or with --tokens its canonical token dump
//
// Exit status: 0 on success, 1 when a macro reports a failure (its message
// goes to standard error), 2 for bad usage, an unreadable file or text that
// does not lex.
//
// It reads and prints bytes, and takes its arguments and file names in
// UTF-8, on every system: on Windows too, where arguments and file names are
// UTF-16 and the C runtime's text mode would write "\n" as "\r\n" and stop
// reading at byte 0x1A.
#include <cstdio>
#include <exception>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
// After windows.h, whose declarations it needs.
#include <shellapi.h>
#endif

#include "hosts/standalone/dump.h"
#include "hosts/standalone/host.h"
#include "tools/expand/in_place.h"
#include "tools/expand/pretty.h"
#include "tools/expand/trees.h"

namespace {

constexpr int kFailed = 1;
constexpr int kUsage = 2;

const char kUsageText[] =
    "usage: kestrelon-expand FILE\n"
    "       kestrelon-expand tokens FILE\n"
    "       kestrelon-expand display FILE\n"
    "       kestrelon-expand pretty FILE\n"
    "       kestrelon-expand macro NAME [--args TEXT] [--tokens] FILE\n"
    "FILE `-` reads standard input; NAME is main, test or CapabilityTrait.\n";

// The system's side, the only one that differs: the arguments in UTF-8,
// standard streams of bytes, and a file opened by its UTF-8 name.
#ifdef _WIN32
std::string utf8(const wchar_t* text) {
  int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  std::string out(size > 0 ? size - 1 : 0, '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
  return out;
}

std::vector<std::string> arguments(int, char**) {
  int count = 0;
  wchar_t** words = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::string> args;
  for (int i = 1; i < count; ++i) args.push_back(utf8(words[i]));
  LocalFree(words);
  return args;
}

void use_binary_streams() {
  for (std::FILE* stream : {stdin, stdout, stderr}) _setmode(_fileno(stream), _O_BINARY);
}

std::FILE* open_file(const std::string& path) {
  int size = MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, nullptr, 0);
  std::wstring name(size > 0 ? size - 1 : 0, L'\0');
  MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, name.data(), size);
  return size > 0 ? _wfopen(name.c_str(), L"rb") : nullptr;
}
#else
std::vector<std::string> arguments(int argc, char** argv) {
  return std::vector<std::string>(argv + 1, argv + argc);
}

void use_binary_streams() {}

std::FILE* open_file(const std::string& path) { return std::fopen(path.c_str(), "rb"); }
#endif

int usage(const std::string& problem) {
  std::cerr << "kestrelon-expand: " << problem << "\n" << kUsageText;
  return kUsage;
}

// The bytes of `stream` to its end; nullopt when reading fails.
std::optional<std::string> read_all(std::FILE* stream) {
  std::string text;
  char buffer[1 << 16];
  size_t read = 0;
  while ((read = std::fread(buffer, 1, sizeof buffer, stream)) > 0) text.append(buffer, read);
  if (std::ferror(stream)) return std::nullopt;
  return text;
}

std::optional<std::string> read_file(const std::string& path) {
  if (path == "-") return read_all(stdin);
  std::FILE* file = open_file(path);
  if (file == nullptr) return std::nullopt;
  std::optional<std::string> text = read_all(file);
  std::fclose(file);
  return text;
}

// Prints `path` with every use of the macros expanded in place.
int expand_in_place(const std::string& path) {
  std::optional<std::string> text = read_file(path);
  if (!text) {
    std::cerr << "kestrelon-expand: cannot read " << path << "\n";
    return kUsage;
  }
  const std::string& name = path == "-" ? std::string("<stdin>") : path;
  kst::expand::FileExpansion expansion = kst::expand::expand_file(*text);
  if (expansion.lex_error) {
    std::cerr << name << ":" << expansion.lex_error->position << ": "
              << expansion.lex_error->message << "\n";
    return kUsage;
  }
  for (const kst::expand::Message& note : expansion.notes) {
    std::cerr << name << ":" << note.position << ": note: " << note.message << "\n";
  }
  for (const kst::expand::Message& failure : expansion.failures) {
    std::cerr << name << ":" << failure.position << ": " << failure.message << "\n";
  }
  if (!expansion.failures.empty()) return kFailed;
  std::cout << expansion.text;
  return 0;
}

bool is_mode(const std::string& word) {
  return word == "tokens" || word == "display" || word == "pretty" || word == "macro";
}

int run(const std::vector<std::string>& args) {
  if (args.empty()) return usage("no FILE or mode given");
  const std::string& mode = args[0];
  if (args.size() == 1 && !is_mode(mode)) return expand_in_place(mode);
  std::string name;
  std::optional<std::string> attribute_args;
  bool dump_output = false;
  std::string path;
  if (mode == "tokens" || mode == "display" || mode == "pretty") {
    if (args.size() != 2) return usage("`" + mode + "` takes one FILE");
    path = args[1];
  } else if (mode == "macro") {
    size_t i = 1;
    if (i >= args.size()) return usage("`macro` needs a NAME");
    name = args[i++];
    for (; i < args.size() && (args[i] == "--args" || args[i] == "--tokens"); ++i) {
      if (args[i] == "--tokens") {
        dump_output = true;
      } else if (++i == args.size()) {
        return usage("`--args` needs a TEXT");
      } else {
        attribute_args = args[i];
      }
    }
    if (i + 1 != args.size()) return usage("`macro` takes one FILE after its options");
    path = args[i];
  } else {
    return usage("unknown mode `" + mode + "`");
  }

  std::optional<std::string> text = read_file(path);
  if (!text) {
    std::cerr << "kestrelon-expand: cannot read " << path << "\n";
    return kUsage;
  }
  kst::standalone::Host host;
  std::string error;
  kst_handle item = host.parse(*text, error);
  if (item == 0) {
    std::cerr << "kestrelon-expand: " << path << ": " << error << "\n";
    return kUsage;
  }
  if (mode == "tokens") {
    std::cout << kst::standalone::canonical_dump(host.table(), item);
    return 0;
  }
  if (mode == "display") {
    std::cout << host.display(item);
    return 0;
  }
  if (mode == "pretty") {
    kst::expand::Trees trees = kst::expand::trees_of(kst::TokenStream(host.table(), item));
    std::optional<std::string> laid_out = kst::expand::pretty(trees, 0, trees.size());
    std::cout << (laid_out ? *laid_out : host.display(item)) << "\n";
    return 0;
  }

  std::optional<size_t> index = kst::standalone::find_macro(name);
  if (!index) return usage("no macro is named `" + name + "`");
  std::vector<kst_handle> inputs;
  if (kst_registry_get(*index)->input_count == 2) {
    kst_handle arguments = host.parse(attribute_args.value_or(""), error);
    if (arguments == 0) {
      std::cerr << "kestrelon-expand: --args: " << error << "\n";
      return kUsage;
    }
    inputs.push_back(arguments);
  } else if (attribute_args) {
    return usage("the derive `" + name + "` takes no --args");
  }
  inputs.push_back(item);
  kst::standalone::Host::Expansion expansion = host.expand(*index, inputs);
  if (!expansion.ok()) std::cerr << expansion.failure() << "\n";
  // A failure's output is what stands beside it: the user's item.
  if (expansion.output != 0 && dump_output) {
    std::cout << kst::standalone::canonical_dump(host.table(), expansion.output);
  } else if (expansion.output != 0) {
    std::cout << host.display(expansion.output) << "\n";
  }
  return expansion.ok() ? 0 : kFailed;
}

}  // namespace

int main(int argc, char** argv) {
  use_binary_streams();
  std::ios::sync_with_stdio(false);
  try {
    return run(arguments(argc, argv));
  } catch (const std::exception& error) {
    std::cerr << "kestrelon-expand: " << error.what() << "\n";
  } catch (...) {
    std::cerr << "kestrelon-expand: unexpected failure\n";
  }
  return kUsage;
}
