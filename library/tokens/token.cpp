/*
 * Makes the calls into the host's operation table that the token types need, and walks nested
 * trees with a cursor. Each operation gets the table's own context first, and its status goes
 * through check(), so the code after a call runs only when that call succeeded. Results come back
 * through locals as handles, texts or tree arrays, and are wrapped with the host pointer that
 * produced them. Cursor works on those arrays, asking the host only when it enters an invisible
 * group.
 */
#include "library/tokens/token.h"

#include "library/support/identifier.h"

namespace kst {
namespace {

Text view(kst_str text) { return {text.ptr, text.len}; }
kst_str str(Text text) { return {text.data(), text.size()}; }

// Throws HostError when an operation failed, with the host's reason.
void check(const kst_host* host, kst_status status, const char* operation) {
  if (status == KST_OK) return;
  kst_str reason{nullptr, 0};
  // Stays as the message when error_message itself fails or gives an empty text; its status is
  // compared here, since passing it to check() could recurse.
  String message = "no reason given";
  if (host->error_message(host->ctx, &reason) == KST_OK && reason.len != 0) {
    message = String(view(reason));
  }
  throw HostError{operation, move(message)};
}

}  // namespace

// `#op` makes the operation's name a string literal, which lasts for the whole program, so
// HostError can hold a bare pointer to it. `host` is expanded three times and must have no side
// effects.
#define KST_CALL(host, op, ...) check(host, (host)->op((host)->ctx, __VA_ARGS__), #op)

// The kind is already in the tree, so this and its three siblings rewrap the same host and tree
// without a host call.
Optional<Group> TokenTree::as_group() const {
  if (!is_group()) return none;
  return Group(host_, tree_);
}
Optional<Ident> TokenTree::as_ident() const {
  if (!is_ident()) return none;
  return Ident(host_, tree_);
}
Optional<Punct> TokenTree::as_punct() const {
  if (!is_punct()) return none;
  return Punct(host_, tree_);
}
Optional<Literal> TokenTree::as_literal() const {
  if (!is_literal()) return none;
  return Literal(host_, tree_);
}

Text TokenTree::group_text() const {
  kst_str text{nullptr, 0};
  KST_CALL(host_, tree_display, tree_.handle, &text);
  return view(text);
}

Text TokenTree::debug() const {
  kst_str text{nullptr, 0};
  KST_CALL(host_, tree_debug, tree_.handle, &text);
  return view(text);
}

Span TokenTree::span() const {
  kst_handle span = 0;
  KST_CALL(host_, tree_span, tree_.handle, &span);
  return Span(span);
}

TokenStream Group::stream() const {
  kst_handle stream = 0;
  KST_CALL(host(), group_stream, handle(), &stream);
  return TokenStream(host(), stream);
}

Ident Ident::make(const kst_host* host, Text text, Span span) {
  if (!lex::is_identifier(text)) {
    throw LexError{String("`").append(text).append("` is not a valid identifier")};
  }
  kst_tree ident{};
  KST_CALL(host, ident_new, str(text), span.handle(), &ident);
  return Ident(host, ident);
}

Text TreeRun::to_string() const {
  kst_str text{nullptr, 0};
  KST_CALL(host_, trees_display, trees_, count_, &text);
  return view(text);
}

TreeRun Group::trees() const {
  const kst_tree* trees = nullptr;
  size_t count = 0;
  KST_CALL(host(), group_trees, handle(), &trees, &count);
  return TreeRun(host(), trees, count);
}

Cursor Group::cursor() const { return Cursor(trees(), *this); }

Group Group::make(Delimiter delimiter, const TokenStream& stream, Span span) {
  kst_tree group{};
  // A Span carries no host of its own, so `span` must come from the host of `stream`.
  KST_CALL(stream.host(), group_new, static_cast<uint32_t>(delimiter), stream.handle(),
           span.handle(), &group);
  return Group(stream.host(), group);
}

// With `enter`, for `a <b c> d` where `<>` is an invisible group: at index 1 the outer frame is
// saved and `b c` becomes the top; once both are taken, the outer frame returns, steps to index 2
// and gives `d`. An empty invisible group is entered and left in the same way, so it yields no
// token.
const kst_tree* Cursor::settle(bool enter) {
  for (;;) {
    if (top_.index == top_.trees.size()) {
      if (outer_.empty()) return nullptr;
      top_ = outer_.back();
      outer_.pop_back();
      ++top_.index;  // past the invisible group just read
      continue;
    }
    // A peek may have entered the group without taking anything. The saved index still points at
    // the group, so it is not advanced here, and looping also backs out of enclosing groups still
    // at index 0.
    if (!enter && !outer_.empty() && top_.index == 0) {
      // Nothing was taken from inside: the group stays whole.
      top_ = outer_.back();
      outer_.pop_back();
      continue;
    }
    const kst_tree& tree = top_.trees.data()[top_.index];
    if (!enter || tree.kind != KST_GROUP || tree.delimiter != KST_NONE) return &tree;
    // Saved before top_ is replaced, with the index still on the group. `tree` refers into the
    // run's array, not into top_, so it stays usable.
    outer_.push_back(top_);
    top_ = {Group(top_.trees.host(), tree).trees(), 0};
  }
}

Optional<TokenTree> Cursor::read(bool enter, bool take) {
  Optional<TokenTree> tree;
  if (const kst_tree* next = settle(enter)) {
    // Adds 1 or 0, and only after settle(), which may have changed the top frame.
    top_.index += take;
    tree.emplace(top_.trees.host(), *next);
  }
  return tree;
}

TreeRun Cursor::peek_trees() {
  settle(false);
  return top_.trees.from(top_.index);
}

TreeList Cursor::take_rest() {
  TreeList rest(top_.trees.host());
  // Each run stops at the end of its own frame, and the next peek_trees() leaves that frame. After
  // `b` is taken from `a <b c> d`, the runs are `c`, then `d`, then an empty one, which comes only
  // at the end.
  for (TreeRun trees = peek_trees(); !trees.empty(); trees = peek_trees()) {
    rest.append(trees);
    skip_trees(trees.size());
  }
  return rest;
}

void Cursor::take_rest(TokenStream& out) { out.push(take_rest()); }

TokenStream TokenStream::empty(const kst_host* host) {
  kst_handle stream = 0;
  KST_CALL(host, stream_new, &stream);
  return TokenStream(host, stream);
}

TokenStream TokenStream::parse_valid(const kst_host* host, Text text, Span span) {
  kst_handle stream = 0;
  KST_CALL(host, stream_parse, str(text), span.handle(), &stream);
  return TokenStream(host, stream);
}

void TokenStream::push(const TokenTree& tree) {
  KST_CALL(host_, stream_push_trees, handle_, &tree.raw(), 1);
}

void TokenStream::push(const TreeRun& trees) {
  if (trees.empty()) return;
  KST_CALL(host_, stream_push_trees, handle_, trees.data(), trees.size());
}

void TokenStream::push(const TokenStream& stream) {
  KST_CALL(host_, stream_push_stream, handle_, stream.handle());
}

void TokenStream::push_filled(const kst_template& shape, const kst_fill* fills, size_t count) {
  KST_CALL(host_, stream_fill, handle_, &shape, fills, count);
}

TokenStream TokenStream::filled(const kst_host* host, const kst_template& shape,
                                const kst_fill* fills, size_t count) {
  kst_handle stream = 0;
  KST_CALL(host, stream_filled, &shape, fills, count, &stream);
  return TokenStream(host, stream);
}

TreeRun TokenStream::trees() const {
  const kst_tree* trees = nullptr;
  size_t count = 0;
  KST_CALL(host_, stream_trees, handle_, &trees, &count);
  return TreeRun(host_, trees, count);
}

Text TokenStream::to_string() const { return trees().to_string(); }

}  // namespace kst

#undef KST_CALL
