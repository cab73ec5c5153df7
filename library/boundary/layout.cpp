// The boundary's numbers, and its layout as this compiler lays it out (see
// kst_layout).
#include <cstddef>

#include "library/boundary/host_abi.h"

namespace {

// Flattens the boundary's constants and struct layouts into one array of numbers, which kst_layout
// hands out with its length. Entries carry no names, so position alone gives meaning: a reader
// must walk them in this order, and an inserted entry shifts all that follow. The 22 constants
// fill indexes 0 to 21, so sizeof(kst_str) sits at 22, its field offsets next. Including
// host_ops.def adds one offset per KST_OP entry, so the length follows that list.
constexpr size_t kLayout[] = {
    KST_ABI_VERSION,
    KST_OK,
    KST_FAILED,
    KST_GROUP,
    KST_IDENT,
    KST_PUNCT,
    KST_LITERAL,
    KST_PARENTHESIS,
    KST_BRACE,
    KST_BRACKET,
    KST_NONE,
    KST_ALONE,
    KST_JOINT,
    KST_ATTRIBUTE,
    KST_DERIVE,
    KST_STEP_IDENT,
    KST_STEP_PUNCT,
    KST_STEP_PARSED,
    KST_STEP_HOLE,
    KST_STEP_OPEN,
    KST_STEP_CLOSE,
    KST_STEP_RUN,
    sizeof(kst_str),
    offsetof(kst_str, ptr),
    offsetof(kst_str, len),
    sizeof(kst_tree),
    offsetof(kst_tree, handle),
    offsetof(kst_tree, kind),
    offsetof(kst_tree, text),
    offsetof(kst_tree, ch),
    offsetof(kst_tree, spacing),
    offsetof(kst_tree, delimiter),
    sizeof(kst_macro_info),
    offsetof(kst_macro_info, kind),
    offsetof(kst_macro_info, name),
    offsetof(kst_macro_info, helpers),
    offsetof(kst_macro_info, helper_count),
    offsetof(kst_macro_info, docs),
    offsetof(kst_macro_info, doc_count),
    offsetof(kst_macro_info, input_count),
    sizeof(kst_host),
    offsetof(kst_host, abi_version),
    offsetof(kst_host, table_size),
    offsetof(kst_host, ctx),
#define KST_OP(name, ...) offsetof(kst_host, name),
#include "library/boundary/host_ops.def"
#undef KST_OP
    sizeof(kst_step),
    offsetof(kst_step, kind),
    offsetof(kst_step, value),
    offsetof(kst_step, spacing),
    offsetof(kst_step, text),
    sizeof(kst_template),
    offsetof(kst_template, steps),
    offsetof(kst_template, step_count),
    offsetof(kst_template, parsed),
    offsetof(kst_template, parsed_count),
    sizeof(kst_fill),
    offsetof(kst_fill, stream),
    offsetof(kst_fill, take),
    offsetof(kst_fill, trees),
    offsetof(kst_fill, count),
};

}  // namespace

// `count` is written unconditionally, so it must not be null; it receives the number of entries,
// not bytes.
extern "C" const size_t* kst_layout(size_t* count) noexcept {
  *count = sizeof(kLayout) / sizeof(kLayout[0]);
  // The array has static storage: the caller only borrows it and must not free it.
  return kLayout;
}
