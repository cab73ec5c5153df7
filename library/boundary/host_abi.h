/* The C boundary between the library and a host.
 *
 * A host (rustc through the Rust shim, or the standalone C++ host) hands the
 * library a table of operations over opaque handles (host_ops.def), and calls
 * the library's registry and expansion entry declared below. Nothing unwinds
 * across this boundary in either direction: every function here reports
 * failure by its return value.
 */
#ifndef KESTRELON_LIBRARY_BOUNDARY_HOST_ABI_H
#define KESTRELON_LIBRARY_BOUNDARY_HOST_ABI_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
#define KST_NOEXCEPT noexcept
extern "C" {
#else
#define KST_NOEXCEPT
#endif

/* Raised whenever the table or the registry changes shape. */
#define KST_ABI_VERSION 9u

/* A value of the host's per-call arena, by a number of the host's choosing
 * that the library never reads; 0 is no handle. */
typedef uint32_t kst_handle;

typedef int32_t kst_status;
enum { KST_OK = 0, KST_FAILED = 1 };

/* A UTF-8 text, not NUL-terminated, owned by whoever hands it out. */
typedef struct kst_str {
  const char* ptr;
  size_t len;
} kst_str;

enum kst_tree_kind { KST_GROUP = 1, KST_IDENT = 2, KST_PUNCT = 3, KST_LITERAL = 4 };
enum kst_delimiter { KST_PARENTHESIS = 1, KST_BRACE = 2, KST_BRACKET = 3, KST_NONE = 4 };
enum kst_spacing { KST_ALONE = 1, KST_JOINT = 2 };

/* One tree of a stream, with what the library reads of most trees, so that
 * reading them takes no further operation. */
typedef struct kst_tree {
  kst_handle handle;
  uint32_t kind;      /* a kst_tree_kind */
  kst_str text;       /* an identifier, punct or literal: its display text; a group: empty */
  uint32_t ch;        /* a punct: its character; otherwise 0 */
  uint16_t spacing;   /* a punct: its kst_spacing; otherwise 0 */
  uint16_t delimiter; /* a group: its kst_delimiter; otherwise 0 */
} kst_tree;

/* What a template makes, step by step, in the order of its text: a token that
 * the host makes itself (an identifier or a punct, at the macro's use site),
 * the next of the template's parsed trees, a hole, the start or end of a
 * group that the host makes around what the steps between make, or a run:
 * the contents of the next parsed tree, a parenthesized group that stands for
 * the template's own tokens at the start of a group that the host makes, or
 * of the template. */
enum kst_step_kind {
  KST_STEP_IDENT = 1,
  KST_STEP_PUNCT = 2,
  KST_STEP_PARSED = 3,
  KST_STEP_HOLE = 4,
  KST_STEP_OPEN = 5,
  KST_STEP_CLOSE = 6,
  KST_STEP_RUN = 7
};
typedef struct kst_step {
  uint32_t kind;    /* a kst_step_kind */
  uint32_t value;   /* a punct: its character; an opening: its kst_delimiter; otherwise 0 */
  uint32_t spacing; /* a punct: its kst_spacing; otherwise 0 */
  kst_str text;     /* an identifier: its text (a plain identifier); otherwise empty */
} kst_step;

/* A template of the library's own code: its steps, and the trees that its
 * parsed and run steps take, in order (the groups without a hole, the
 * literals and the runs of its text, which the library has the host parse). The steps of a template
 * stay the same while the library is loaded, so a host may keep what it makes
 * of them, by their address, for the rest of an expansion. */
typedef struct kst_template {
  const kst_step* steps;
  size_t step_count;
  const kst_tree* parsed;
  size_t parsed_count;
} kst_template;

/* What fills one hole: the trees of `stream`, or when it is 0, `count` trees.
 * With `take` set, the library uses the stream no further, and the host may
 * move its trees rather than copy them. */
typedef struct kst_fill {
  kst_handle stream;
  uint32_t take;
  const kst_tree* trees;
  size_t count;
} kst_fill;

/* The operation table. `ctx` is the host's own state for one expansion call;
 * the library passes it back as the first argument of every operation. */
typedef struct kst_host {
  uint32_t abi_version; /* KST_ABI_VERSION as the host was built */
  uint32_t table_size;  /* sizeof(kst_host) as the host was built */
  void* ctx;
#define KST_OP(name, ...) kst_status (*name)(void* ctx, __VA_ARGS__);
#include "library/boundary/host_ops.def"
#undef KST_OP
} kst_host;

enum kst_macro_kind { KST_ATTRIBUTE = 1, KST_DERIVE = 2 };

/* One registered macro, as the host registers it. */
typedef struct kst_macro_info {
  uint32_t kind; /* a kst_macro_kind */
  kst_str name;
  const kst_str* helpers; /* a derive's helper attributes */
  size_t helper_count;
  const kst_str* docs; /* documentation lines, in order */
  size_t doc_count;
  size_t input_count; /* streams the entry takes: 2 for an attribute, 1 for a derive */
} kst_macro_info;

/* The registry: a constant table that never changes while loaded. */
uint32_t kst_abi_version(void) KST_NOEXCEPT;
size_t kst_registry_count(void) KST_NOEXCEPT;
const kst_macro_info* kst_registry_get(size_t index) KST_NOEXCEPT;

/* Expands one use of the macro at `index`. `inputs` holds the input streams in
 * the macro's call order (arguments, then item, for an attribute). On success
 * the output stream is stored in `*out` and KST_OK returned. On failure each
 * failure has been handed to host->expansion_failed and KST_FAILED returned;
 * `*out` is then what stands in for the item beside the errors (the user's
 * code, in a form that adds no error of its own), or 0 for nothing. */
kst_status kst_expand(size_t index, const kst_host* host, const kst_handle* inputs,
                      size_t input_count, kst_handle* out) KST_NOEXCEPT;

/* For the hosts' own tests, which compare their mirrors of this file with the
 * library: its numbers, and the sizes and field offsets of the structs above
 * as the library was compiled, in this order: KST_ABI_VERSION, the statuses
 * (KST_OK, KST_FAILED), the tree kinds, delimiters, spacings, macro kinds and
 * step kinds (each in the order of its enum), kst_str (size, ptr, len),
 * kst_tree (size, handle, kind, text, ch, spacing, delimiter), kst_macro_info
 * (size, kind, name, helpers, helper_count, docs, doc_count, input_count),
 * kst_host (size, abi_version, table_size, ctx, then each operation in the
 * table's order), kst_step (size, kind, value, spacing, text), kst_template
 * (size, steps, step_count, parsed, parsed_count), kst_fill (size, stream,
 * take, trees, count). */
const size_t* kst_layout(size_t* count) KST_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif
