// The standalone host: the library's operation table over arenas of its own,
// with the lexer for parsing and rustc's printing rules for display, so that
// the macros run, and are tested, without a compiler.
//
// A Host is one expansion's worth of state: every stream, tree, span and text
// that it hands out lives as long as the Host. Handles are indices into its
// arenas, 0 being none. Not thread-safe; make one per thread.
#ifndef KESTRELON_HOSTS_STANDALONE_HOST_H
#define KESTRELON_HOSTS_STANDALONE_HOST_H

#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hosts/standalone/forest.h"
#include "library/boundary/host_abi.h"

namespace kst::standalone {

// The index in the library's registry of the macro named `name` (`main`,
// `test`, `CapabilityTrait`), or nothing.
std::optional<size_t> find_macro(std::string_view name);

class Host {
 public:
  Host();
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  // The operation table, whose context is this host.
  const kst_host* table() const { return &table_; }

  // The tokens of `text` as a new stream, or 0 with the lexer's message (and
  // where, as "line:column") in `error`. The spans of its tokens are in the
  // source numbered `*source`.
  kst_handle parse(std::string_view text, std::string& error, uint32_t* source = nullptr);

  // What one expansion gave: the output stream, or else the failures that the
  // library reported, each with the span of the token at fault (none for the
  // macro's use site), and the output that stands beside them (or 0).
  struct Failure {
    std::string message;
    std::optional<SourceSpan> span;
  };
  struct Expansion {
    kst_handle output = 0;
    std::vector<Failure> failures;
    bool ok() const { return failures.empty() && output != 0; }
    // The failures' messages, one a line.
    std::string failure() const;
  };

  // Runs the registry macro at `index` on `inputs` (its streams in the
  // macro's order), as rustc would.
  Expansion expand(size_t index, const std::vector<kst_handle>& inputs);

  // The display text of a stream, as trees_display gives it for its trees.
  std::string display(kst_handle stream);

 private:
  // One token tree of proc_macro's view.
  struct Tree {
    uint32_t kind;        // a kst_tree_kind
    Node node;            // an identifier, literal or group; a punct's character as text
    bool joint = false;   // a punct
    kst_handle span = 0;  // made when first asked for
  };
  struct Slot {
    enum class Kind : uint8_t { Stream, Tree, Span } kind;
    uint32_t index;
  };

  class Ops;

  kst_handle add(Slot::Kind kind, uint32_t index);
  const Slot& slot(kst_handle handle, Slot::Kind kind, const char* what) const;
  std::vector<kst_tree>& stream(kst_handle handle);
  Tree& tree(kst_handle handle);
  Tree& group(kst_handle handle);
  std::string_view keep(std::string text);

  kst_handle new_stream(std::vector<kst_tree> trees);
  // Adds a list of nodes to the forest; gives its index.
  uint32_t add_list(const std::vector<Node>& nodes);
  kst_handle parse_text(std::string_view text, std::string& error);
  // Appends the trees of proc_macro's view of `count` nodes to `out`.
  void expand_nodes(const Node* nodes, size_t count, std::vector<kst_tree>& out);
  // proc_macro's view of the contents of the group whose nodes are `list`,
  // made when first asked for.
  const std::vector<kst_tree>& contents(uint32_t list);
  // A new group of trees, as the library reads it.
  kst_tree make_group(uint32_t delimiter, std::vector<kst_tree> trees, const SourceSpan& span);
  // Copies of `trees`, every token of them at `span`: each group is made anew
  // around copies of its contents.
  std::vector<kst_tree> respanned(std::vector<kst_tree> trees, const SourceSpan& span);
  // Appends the trees of a template to `out`, its holes filled by `fills`.
  void fill(const kst_template& shape, const kst_fill* fills, size_t count,
            std::vector<kst_tree>& out);
  // A new punct, or identifier (which must be one), as the library reads it.
  kst_tree make_punct(char c, bool joint, const SourceSpan& span);
  kst_tree make_ident(std::string name, const SourceSpan& span, kst_handle span_handle = 0);
  // Adds a tree to the arena; gives it as the library reads it.
  kst_tree add_tree(Tree tree);
  // The tree of `handle` as the library reads it.
  kst_tree describe(kst_handle handle);
  // The nodes that rustc's printer sees for a stream built of `count` trees.
  std::vector<Node> nodes_of(const kst_tree* trees, size_t count);
  // The display text of the stream that `count` trees make.
  std::string print(const kst_tree* trees, size_t count);
  std::string debug(kst_handle tree);
  std::string span_debug(const SourceSpan& span) const;

  kst_host table_;
  std::vector<Slot> slots_;
  std::vector<std::vector<kst_tree>> streams_;
  std::vector<Tree> trees_;
  std::vector<SourceSpan> spans_;
  std::deque<std::string> texts_;                   // parsed texts and texts handed out
  std::deque<std::vector<kst_tree>> lists_;         // tree lists handed out
  std::vector<std::vector<kst_tree>> group_trees_;  // proc_macro's view of each group, by list
  Forest forest_;
  uint32_t sources_ = 0;
  std::string last_error_;
  std::vector<Failure> failures_;
};

}  // namespace kst::standalone

#endif
