// kestrelon-expand: the library's macros and token view without a compiler.
//
//   kestrelon-expand tokens FILE
//       prints the canonical token dump of FILE (`-` is standard input)
//   kestrelon-expand display FILE
//       prints the display text of FILE's tokens, as the host prints a stream
//   kestrelon-expand macro NAME [--args TEXT] FILE
//       runs the macro NAME (main, test, CapabilityTrait) on the tokens of
//       FILE as its item, TEXT as an attribute's arguments, and prints the
//       output's display text
//
// Exit status: 0 on success, 1 when the macro reports a failure (its message
// goes to standard error), 2 for bad usage, an unreadable file or text that
// does not lex.
#include <cstdio>
#include <exception>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "host/standalone/dump.h"
#include "host/standalone/host.h"

namespace {

constexpr int kFailed = 1;
constexpr int kUsage = 2;

const char kUsageText[] =
    "usage: kestrelon-expand tokens FILE\n"
    "       kestrelon-expand display FILE\n"
    "       kestrelon-expand macro NAME [--args TEXT] FILE\n"
    "FILE `-` reads standard input; NAME is main, test or CapabilityTrait.\n";

int usage(const std::string& problem) {
  std::cerr << "kestrelon-expand: " << problem << "\n" << kUsageText;
  return kUsage;
}

std::optional<std::string> read_file(const std::string& path) {
  if (path == "-") {
    return std::string(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
  }
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::nullopt;
  std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  if (file.bad()) return std::nullopt;
  return text;
}

int run(const std::vector<std::string>& args) {
  if (args.empty()) return usage("no mode given");
  const std::string& mode = args[0];
  std::string name;
  std::optional<std::string> attribute_args;
  std::string path;
  if (mode == "tokens" || mode == "display") {
    if (args.size() != 2) return usage("`" + mode + "` takes one FILE");
    path = args[1];
  } else if (mode == "macro") {
    size_t i = 1;
    if (i >= args.size()) return usage("`macro` needs a NAME");
    name = args[i++];
    if (i < args.size() && args[i] == "--args") {
      if (i + 1 >= args.size()) return usage("`--args` needs a TEXT");
      attribute_args = args[i + 1];
      i += 2;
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
  if (!expansion.ok()) {
    std::cerr << expansion.failure << "\n";
    return kFailed;
  }
  std::cout << host.display(expansion.output) << "\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::ios::sync_with_stdio(false);
  try {
    return run(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const std::exception& error) {
    std::cerr << "kestrelon-expand: " << error.what() << "\n";
  } catch (...) {
    std::cerr << "kestrelon-expand: unexpected failure\n";
  }
  return kUsage;
}
