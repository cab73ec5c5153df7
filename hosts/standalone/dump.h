// The canonical token dump: one line per token tree, depth first, two spaces
// of indent per group level, no spans:
//
//   ident NAME        (a raw one: ident r#NAME)
//   punct C alone     (or joint)
//   literal TEXT      (its display text, which may span lines)
//   group ()          (or [], {}, none; then its trees, one level deeper)
//
// Two streams have the same dump exactly when they hold the same tokens with
// the same spacing, however a host prints them, which makes it the form in
// which tests compare token streams. A macro's output keeps the spacing of
// the user's tokens, so that a punct that was joint to the next in the
// user's text may stand before a token that it cannot glue to; a dump that
// is to tell what the compiler reads shows such a punct alone.
#ifndef KESTRELON_HOSTS_STANDALONE_DUMP_H
#define KESTRELON_HOSTS_STANDALONE_DUMP_H

#include <string>

#include "library/boundary/host_abi.h"

namespace kst::standalone {

// The dump of `stream`, read through any host's operation table, with idle
// joints (a joint punct before no punct; not the `'` of a lifetime) shown
// alone when `idle_joints_alone`. Throws kst::HostError when an operation
// fails.
std::string canonical_dump(const kst_host* host, kst_handle stream, bool idle_joints_alone = false);

}  // namespace kst::standalone

#endif
