#include "hosts/standalone/printer.h"

#include <algorithm>
#include <deque>
#include <optional>
#include <string_view>

#include "library/boundary/host_abi.h"
#include "library/tokens/delimiters.h"

namespace kst::standalone {
namespace {

// ---------------------------------------------------------------------------
// Oppen's pretty printer, as rustc runs it: a stream of words, breaks and
// boxes goes in; a break becomes a line break when the text up to the next
// break does not fit in what is left of the line. A consistent box breaks all
// of its breaks or none; an inconsistent box only the ones that must.

using Size = long;
constexpr Size kMargin = 78;
constexpr Size kMinSpace = 60;  // every line has at least this much room
constexpr Size kInfinity = 0xffff;
constexpr Size kIndentUnit = 4;

class Pretty {
 public:
  void word(std::string_view text) {
    if (scan_stack_.empty()) {
      print_string(text);
      return;
    }
    Size length = static_cast<Size>(text.size());
    push({Kind::String, text, 0, 0, false}, length);
    right_total_ += length;
    check_stream();
  }

  void space() { break_offset(1, 0); }
  void hardbreak() { break_offset(kInfinity, 0); }

  void break_offset(Size blank, Size offset) {
    if (scan_stack_.empty()) {
      reset();
    } else {
      check_stack(0);
    }
    scan_stack_.push_back(push({Kind::Break, {}, offset, blank, false}, -right_total_));
    right_total_ += blank;
  }

  void ibox(Size indent) { begin(indent, false); }
  void cbox(Size indent) { begin(indent, true); }

  void end() {
    if (scan_stack_.empty()) {
      print_end();
    } else {
      scan_stack_.push_back(push({Kind::End, {}, 0, 0, false}, -1));
    }
  }

  // A break of `blank` spaces with `offset`, unless the line is still empty;
  // then a pending line break takes the offset instead.
  void break_offset_if_not_bol(Size blank, Size offset) {
    if (!is_beginning_of_line()) {
      break_offset(blank, offset);
    } else if (offset != 0 && !buffer_.empty() && is_hardbreak(buffer_.back().token)) {
      buffer_.back().token.offset = offset;
    }
  }

  std::string finish() {
    if (!scan_stack_.empty()) {
      check_stack(0);
      advance_left();
    }
    return std::move(out_);
  }

 private:
  enum class Kind : uint8_t { String, Break, Begin, End };
  struct Token {
    Kind kind;
    std::string_view text;  // String
    Size offset;            // Break: indent change; Begin: indent of the box
    Size blank;             // Break: spaces when it does not break
    bool consistent;        // Begin
  };
  struct Entry {
    Token token;
    Size size;
  };
  struct Frame {
    bool fits;
    bool consistent;
    Size indent;
  };

  static bool is_hardbreak(const Token& token) {
    return token.kind == Kind::Break && token.offset == 0 && token.blank == kInfinity;
  }

  bool is_beginning_of_line() const {
    if (!buffer_.empty()) return is_hardbreak(buffer_.back().token);
    return !last_printed_ || is_hardbreak(*last_printed_);
  }

  void reset() {
    left_total_ = 1;
    right_total_ = 1;
    first_index_ += buffer_.size();
    buffer_.clear();
  }

  void begin(Size indent, bool consistent) {
    if (scan_stack_.empty()) reset();
    scan_stack_.push_back(push({Kind::Begin, {}, indent, 0, consistent}, -right_total_));
  }

  // Appends to the buffer; gives the entry's index, which stays valid while
  // the entry is buffered.
  size_t push(Token token, Size size) {
    buffer_.push_back({token, size});
    return first_index_ + buffer_.size() - 1;
  }
  Entry& at(size_t index) { return buffer_[index - first_index_]; }

  void check_stream() {
    while (right_total_ - left_total_ > space_) {
      if (!scan_stack_.empty() && scan_stack_.front() == first_index_) {
        scan_stack_.pop_front();
        buffer_.front().size = kInfinity;
      }
      advance_left();
      if (buffer_.empty()) break;
    }
  }

  void advance_left() {
    while (!buffer_.empty() && buffer_.front().size >= 0) {
      Entry left = buffer_.front();
      buffer_.pop_front();
      ++first_index_;
      switch (left.token.kind) {
        case Kind::String:
          left_total_ += static_cast<Size>(left.token.text.size());
          print_string(left.token.text);
          break;
        case Kind::Break:
          left_total_ += left.token.blank;
          print_break(left.token, left.size);
          break;
        case Kind::Begin:
          print_begin(left.token, left.size);
          break;
        case Kind::End:
          print_end();
          break;
      }
      last_printed_ = left.token;
    }
  }

  void check_stack(int depth) {
    while (!scan_stack_.empty()) {
      size_t index = scan_stack_.back();
      Entry& entry = at(index);
      if (entry.token.kind == Kind::Begin) {
        if (depth == 0) break;
        scan_stack_.pop_back();
        entry.size += right_total_;
        --depth;
      } else if (entry.token.kind == Kind::End) {
        scan_stack_.pop_back();
        entry.size = 1;
        ++depth;
      } else {
        scan_stack_.pop_back();
        entry.size += right_total_;
        if (depth == 0) break;
      }
    }
  }

  Frame top() const { return print_stack_.empty() ? Frame{false, false, 0} : print_stack_.back(); }

  void print_begin(const Token& token, Size size) {
    if (size > space_) {
      print_stack_.push_back({false, token.consistent, indent_});
      indent_ = std::min(indent_ + token.offset, kMaxIndent);
    } else {
      print_stack_.push_back({true, false, indent_});
    }
  }

  void print_end() {
    if (print_stack_.empty()) return;
    Frame frame = print_stack_.back();
    print_stack_.pop_back();
    if (!frame.fits) indent_ = frame.indent;
  }

  void print_break(const Token& token, Size size) {
    Frame frame = top();
    bool fits = frame.fits || (!frame.consistent && size <= space_);
    if (fits) {
      pending_indentation_ += token.blank;
      space_ -= token.blank;
    } else {
      out_.push_back('\n');
      Size indent = std::max<Size>(indent_ + token.offset, 0);
      pending_indentation_ = indent;
      space_ = std::max(kMargin - indent, kMinSpace);
    }
  }

  void print_string(std::string_view text) {
    out_.append(static_cast<size_t>(std::max<Size>(pending_indentation_, 0)), ' ');
    pending_indentation_ = 0;
    out_.append(text);
    space_ -= static_cast<Size>(text.size());
  }

  std::string out_;
  Size space_ = kMargin;
  std::deque<Entry> buffer_;
  size_t first_index_ = 0;  // index of buffer_.front()
  Size left_total_ = 0;
  Size right_total_ = 0;
  std::deque<size_t> scan_stack_;
  std::vector<Frame> print_stack_;
  Size indent_ = 0;
  Size pending_indentation_ = 0;
  std::optional<Token> last_printed_;
};

// ---------------------------------------------------------------------------
// Tokens

bool is_punct_node(const Node& node) { return node.kind == Node::Kind::Punct; }
bool is_op(const Node& node, std::string_view op) { return is_punct_node(node) && node.text == op; }
bool is_group(const Node& node, uint32_t delimiter) {
  return node.kind == Node::Kind::Group && node.delimiter == delimiter;
}

// A number that a following `.` would continue: an integer without suffix
// (`1.2` is a float) or a float that ends in its point (`1..` is a range).
bool open_to_dot(const Node& node) {
  if (node.kind != Node::Kind::Literal) return false;
  if (node.literal == lex::LiteralKind::Integer) return node.suffix == node.text.size();
  return node.literal == lex::LiteralKind::Float && !node.text.empty() && node.text.back() == '.';
}

// A delimiter's character as printed, in text that lives as long as the
// program; empty for an invisible group.
std::string_view printed(char delimiter) {
  static constexpr std::string_view kDelimiters = "()[]{}";
  size_t at = delimiter == 0 ? std::string_view::npos : kDelimiters.find(delimiter);
  return at == std::string_view::npos ? std::string_view() : kDelimiters.substr(at, 1);
}

}  // namespace

bool space_between(const Node& first, const Node& second) {
  if (first.kind == Node::Kind::DocComment && !first.block) return false;
  if (is_op(first, ".") && !is_punct_node(second)) return false;
  if (is_op(first, "$") && second.kind == Node::Kind::Ident) return false;
  if (!is_punct_node(first) && (is_op(second, ",") || is_op(second, ";") || is_op(second, "."))) {
    return false;
  }
  if (first.kind == Node::Kind::Ident) {
    std::string_view name = first.raw ? first.text.substr(2) : first.text;
    bool word = first.raw || !lex::is_reserved(name);
    if (is_op(second, "!") && word) return false;
    if (is_group(second, KST_PARENTHESIS) &&
        (word || name == "fn" || name == "Self" || name == "pub")) {
      return false;
    }
  }
  if (is_op(first, "#") && is_group(second, KST_BRACKET)) return false;
  return true;
}

std::string print_nodes(const Node* nodes, size_t count, const Forest& forest) {
  Pretty pretty;
  // The lists being printed, innermost last; a group's list is entered after
  // its opening delimiter and left before its closing one.
  struct Level {
    const Node* nodes;
    size_t count;
    size_t index;
    bool spaced_brace;  // a brace group with a space inside its braces
  };
  std::vector<Level> levels{{nodes, count, 0, false}};

  // What comes between the node at `index` of `level` and the next one.
  auto after = [&](const Level& level, size_t index) {
    if (index + 1 >= level.count) return;
    const Node& node = level.nodes[index];
    const Node& next = level.nodes[index + 1];
    bool space = node.spacing == SourceSpacing::Alone && space_between(node, next);
    if (open_to_dot(node) && is_op(next, ".")) {
      bool identifier_follows =
          index + 2 < level.count && level.nodes[index + 2].kind == Node::Kind::Ident;
      if (node.literal == lex::LiteralKind::Float || !identifier_follows) space = true;
    }
    if (space) pretty.space();
  };

  while (!levels.empty()) {
    Level& level = levels.back();
    if (level.index == level.count) {
      bool spaced_brace = level.spaced_brace;
      levels.pop_back();
      if (levels.empty()) break;
      // Close the group that this list belonged to.
      Level& parent = levels.back();
      const Node& group = parent.nodes[parent.index];
      pretty.end();
      if (group.delimiter == KST_BRACE) {
        if (spaced_brace) pretty.break_offset_if_not_bol(1, -kIndentUnit);
        pretty.word("}");
        pretty.end();
      } else {
        pretty.word(printed(closing_char(group.delimiter)));
      }
      after(parent, parent.index);
      ++parent.index;
      continue;
    }
    const Node& node = level.nodes[level.index];
    if (node.kind != Node::Kind::Group) {
      pretty.word(node.text);
      if (node.kind == Node::Kind::DocComment) pretty.hardbreak();
      after(level, level.index);
      ++level.index;
      continue;
    }
    uint32_t size = forest.size(node.list);
    bool spaced_brace = false;
    if (node.delimiter == KST_BRACE) {
      pretty.cbox(kIndentUnit);
      pretty.word("{");
      spaced_brace = node.open_spacing == SourceSpacing::Alone && size != 0;
      if (spaced_brace) pretty.space();
    } else {
      pretty.word(printed(opening_char(node.delimiter)));
    }
    pretty.ibox(0);
    levels.push_back({forest.begin(node.list), size, 0, spaced_brace});
  }
  std::string out = pretty.finish();
  // A text that begins with `#!` and no `[` after it lexes as a shebang line,
  // which rustc's lexer skips: a space in front keeps its tokens.
  if (out.compare(0, 2, "#!") == 0) {
    List<lex::Token> tokens;
    lex::Error error;
    lex::tokenize(out, tokens, error);
    if (tokens.empty() || tokens[0].begin != 0) out.insert(0, " ");
  }
  return out;
}

}  // namespace kst::standalone
