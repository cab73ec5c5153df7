// How the programs built with the library's checks on (KST_ASSERTIONS: the
// standalone host, the tools, the tests, the fuzzers) report a failed one.
#include <cstdio>
#include <cstdlib>

#include "library/support/small.h"

namespace kst {

void assertion_failed(const char* condition, const char* file, int line) {
  std::fprintf(stderr, "%s:%d: check failed: %s\n", file, line, condition);
  std::abort();
}

}  // namespace kst
