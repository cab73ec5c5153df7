// C++ value types over a host's operation table, shaped like Rust's proc_macro
// API so that macro code reads like a procedural macro.
//
// Every value is a handle into the host's per-call arena together with the
// table it came from: copying a value copies the handle, never the tokens, and
// no value outlives the expansion call that produced it. Texts returned as
// Text are owned by the arena and live as long. A tree carries what the
// host described of it (kst_tree), so that reading an identifier's, punct's
// or literal's text, a punct's character or a group's delimiter costs no call.
//
// A failed host operation throws HostError; a text that is not the one
// identifier a new identifier needs throws LexError. Nothing here catches
// either: the expansion entry does.
#ifndef KESTRELON_LIBRARY_TOKENS_TOKEN_H
#define KESTRELON_LIBRARY_TOKENS_TOKEN_H

#include <cstddef>

#include "library/boundary/host_abi.h"
#include "library/support/small.h"

namespace kst {

// A host operation that reported a failure.
struct HostError {
  const char* operation;
  String message;
};

// A fault of the library's own code, such as a template filled without one
// of its holes.
struct InternalError {
  const char* message;
};

// A text that does not form the token it must form.
struct LexError {
  String message;  // what is wrong, e.g. "`r#try_async` is not a valid identifier"
};

enum class Delimiter : uint32_t {
  Parenthesis = KST_PARENTHESIS,
  Brace = KST_BRACE,
  Bracket = KST_BRACKET,
  None = KST_NONE,
};

enum class Spacing : uint32_t { Alone = KST_ALONE, Joint = KST_JOINT };

enum class TreeKind : uint32_t {
  Group = KST_GROUP,
  Ident = KST_IDENT,
  Punct = KST_PUNCT,
  Literal = KST_LITERAL,
};

class TokenStream;
class TreeRun;
class Cursor;

// Where a token came from, as the host knows it.
class Span {
 public:
  explicit Span(kst_handle handle) : handle_(handle) {}
  // The macro's use site, where a host reports what has no token of its own.
  static Span call_site() { return Span(0); }
  kst_handle handle() const { return handle_; }

 private:
  kst_handle handle_;
};

class Group;
class Ident;
class Punct;
class Literal;

// One token tree of any kind.
class TokenTree {
 public:
  TokenTree(const kst_host* host, const kst_tree& tree) : host_(host), tree_(tree) {}

  TreeKind kind() const { return static_cast<TreeKind>(tree_.kind); }
  bool is_group() const { return kind() == TreeKind::Group; }
  bool is_ident() const { return kind() == TreeKind::Ident; }
  bool is_punct() const { return kind() == TreeKind::Punct; }
  // Whether the tree is the punctuation character `ch`.
  bool is_punct(char32_t ch) const { return is_punct() && tree_.ch == ch; }
  bool is_literal() const { return kind() == TreeKind::Literal; }

  // The tree as one kind; nothing when it is of another.
  Optional<Group> as_group() const;
  Optional<Ident> as_ident() const;
  Optional<Punct> as_punct() const;
  Optional<Literal> as_literal() const;

  // The host's display text (to_string): an identifier's name, `r#` first when
  // raw; a punct's character; a literal as written; a group with its delimiters.
  Text to_string() const {
    return is_group() ? group_text() : Text(tree_.text.ptr, tree_.text.len);
  }
  // The host's debug text ({:?}).
  Text debug() const;
  Span span() const;

  const kst_host* host() const { return host_; }
  kst_handle handle() const { return tree_.handle; }
  const kst_tree& raw() const { return tree_; }

 private:
  Text group_text() const;

  const kst_host* host_;
  kst_tree tree_;
};

class Group : public TokenTree {
 public:
  using TokenTree::TokenTree;
  // A new group around the trees of `stream`, where `span` is.
  static Group make(Delimiter delimiter, const TokenStream& stream, Span span = Span::call_site());
  Delimiter delimiter() const { return static_cast<Delimiter>(raw().delimiter); }
  bool is_invisible() const { return delimiter() == Delimiter::None; }
  // The trees inside the delimiters.
  TokenStream stream() const;
  // The top-level trees of the stream, as written: stream().trees(), in one
  // operation of the host.
  TreeRun trees() const;
  // A reading cursor over them, which reports a missing token at the group.
  Cursor cursor() const;
};

class Ident : public TokenTree {
 public:
  using TokenTree::TokenTree;
  // A new plain identifier with the given span. Throws LexError when `text` is
  // not exactly one non-raw identifier (`r#name`, `a b` and "" are not).
  static Ident make(const kst_host* host, Text text, Span span);
};

class Punct : public TokenTree {
 public:
  using TokenTree::TokenTree;
  char32_t as_char() const { return static_cast<char32_t>(raw().ch); }
  Spacing spacing() const { return static_cast<Spacing>(raw().spacing); }
};

class Literal : public TokenTree {
 public:
  using TokenTree::TokenTree;
};

// Consecutive trees of one stream, as the host hands them out.
class TreeRun {
 public:
  TreeRun(const kst_host* host, const kst_tree* trees, size_t count)
      : host_(host), trees_(trees), count_(count) {}

  size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  TokenTree operator[](size_t index) const { return TokenTree(host_, trees_[index]); }
  // The trees from `index` on.
  TreeRun from(size_t index) const { return TreeRun(host_, trees_ + index, count_ - index); }
  // The display text of the stream that these trees make.
  Text to_string() const;

  const kst_host* host() const { return host_; }
  const kst_tree* data() const { return trees_; }

 private:
  const kst_host* host_;
  const kst_tree* trees_;
  size_t count_;
};

// Trees gathered from anywhere, in order, owned.
class TreeList {
 public:
  explicit TreeList(const kst_host* host) : host_(host) {}

  size_t size() const { return trees_.size(); }
  bool empty() const { return trees_.empty(); }
  TokenTree operator[](size_t index) const { return TokenTree(host_, trees_[index]); }
  void push_back(const TokenTree& tree) { trees_.push_back(tree.raw()); }
  void append(TreeRun trees) { trees_.append(trees.data(), trees.size()); }
  // Keeps the first `count` trees.
  void truncate(size_t count) { trees_.truncate(count); }
  operator TreeRun() const { return TreeRun(host_, trees_.data(), trees_.size()); }
  Text to_string() const { return TreeRun(*this).to_string(); }

 private:
  const kst_host* host_;
  List<kst_tree> trees_;
};

// A peekable cursor over the trees of one stream that reads as rustc's parser
// does: an invisible group (Delimiter::None, what a declarative macro wraps
// a `$x:ty` or `$x:vis` fragment in) is looked through, its trees read as if
// they stood in its place. Copying keeps what was written: a tree taken with
// next_tree(), or left for take_rest(), is an invisible group whole, unless
// reading has already taken a tree from inside it.
class Cursor {
 public:
  // Over `trees`; the end of the input is reported at `around`, the group the
  // trees are in, or at the use site for a macro's input.
  explicit Cursor(TreeRun trees, Optional<TokenTree> around = none)
      : top_{trees, 0}, around_(around) {}

  // The next token, inside invisible groups; nothing at the end.
  Optional<TokenTree> peek() { return read(true, false); }
  // Takes the token that peek() shows.
  Optional<TokenTree> next() { return read(true, true); }
  // The next tree as written: an invisible group stays whole unless a tree
  // inside it has been taken.
  Optional<TokenTree> peek_tree() { return read(false, false); }
  // Takes the tree that peek_tree() shows.
  Optional<TokenTree> next_tree() { return read(false, true); }
  bool at_end() { return settle(false) == nullptr; }
  // The trees that next_tree() gives next, as written, up to the end of the
  // stream or invisible group being read (all that are left, when the cursor
  // is in no invisible group); empty at the end.
  TreeRun peek_trees();
  // Takes the first `count` of the trees that peek_trees() shows.
  void skip_trees(size_t count) { top_.index += count; }
  // Where a missing token is reported: the group around the input.
  Span end_span() const { return around_ ? around_->span() : Span::call_site(); }
  // Every tree not taken yet, as written; exhausts the cursor.
  TreeList take_rest();
  // The same, appended to `out`.
  void take_rest(TokenStream& out);

 private:
  struct Frame {
    TreeRun trees;
    size_t index;
  };
  // Leaves the frames that are done, and enters invisible groups when `enter`,
  // so that the top frame's next tree is the next token (or tree); gives that
  // tree, or null at the end.
  const kst_tree* settle(bool enter);
  // The next token (`enter`) or tree, taken when `take`.
  Optional<TokenTree> read(bool enter, bool take);

  Frame top_;
  List<Frame> outer_;  // the frames of the invisible groups around top_, outermost first
  Optional<TokenTree> around_;
};

// An ordered sequence of token trees, possibly empty.
class TokenStream {
 public:
  TokenStream(const kst_host* host, kst_handle handle) : host_(host), handle_(handle) {}

  static TokenStream empty(const kst_host* host);
  // The tokens of `text`, each where `span` is. Nothing checks the text here,
  // and a host's parser may crash the compiler on text that is not valid
  // tokens (rustc 1.95's does on an unclosed delimiter), so the text must be
  // known to be valid: the library's own code (its templates, whose
  // delimiters Template checks as it is compiled, and which the standalone
  // host lexes whenever a unit test expands through them), or a path whose
  // every name has passed lex::is_identifier.
  static TokenStream parse_valid(const kst_host* host, Text text, Span span = Span::call_site());

  void push(const TokenTree& tree);
  void push(const TreeRun& trees);
  void push(const TokenStream& stream);
  // Appends a template with its holes filled (see stream_fill).
  void push_filled(const kst_template& shape, const kst_fill* fills, size_t count);
  // A new stream of a template with its holes filled: empty() then
  // push_filled(), in one operation of the host.
  static TokenStream filled(const kst_host* host, const kst_template& shape, const kst_fill* fills,
                            size_t count);

  // The top-level trees, as written.
  TreeRun trees() const;
  // A reading cursor over the trees; a missing token is reported at the use site.
  Cursor cursor() const { return Cursor(trees()); }
  Text to_string() const;

  const kst_host* host() const { return host_; }
  kst_handle handle() const { return handle_; }

 private:
  const kst_host* host_;
  kst_handle handle_;
};

}  // namespace kst

#endif
