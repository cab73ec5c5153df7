#include "template.h"

#include <stdexcept>

namespace kst {

void Tokens::push_to(TokenStream& out) const {
  if (stream_ != 0) {
    out.push(TokenStream(host_, stream_));
  } else if (count_ == 1 && run_ == nullptr) {
    out.push(TokenTree(host_, tree_));
  } else if (count_ != 0) {
    out.push(TreeRun(host_, run_, count_));
  }
}

ParsedTemplate::ParsedTemplate(const kst_host* host, const Template& text)
    : host_(host),
      template_(text),
      trees_(TokenStream::parse_valid(host, text.text()).trees()),
      group_trees_(text.groups(), TreeRun(host, nullptr, 0)) {}

TokenStream ParsedTemplate::fill(std::initializer_list<Hole> holes) {
  TokenStream out = TokenStream::empty(host_);
  fill(out, holes);
  return out;
}

void ParsedTemplate::fill(TokenStream& out, std::initializer_list<Hole> holes) {
  size_t group = 0;
  fill_trees(trees_, holes, group, out);
}

void ParsedTemplate::fill_trees(TreeRun trees, std::initializer_list<Hole> holes, size_t& group,
                                TokenStream& out) {
  const kst_tree* tree = trees.data();
  size_t count = trees.size();
  size_t pending = 0;  // the first tree not yet in `out`
  auto flush = [&](size_t end) {
    out.push(TreeRun(host_, tree + pending, end - pending));
    pending = end;
  };
  for (size_t i = 0; i < count; ++i) {
    if (tree[i].kind == KST_PUNCT && tree[i].ch == '$' && i + 1 < count &&
        tree[i + 1].kind == KST_IDENT) {
      flush(i);
      std::string_view name(tree[i + 1].text.ptr, tree[i + 1].text.len);
      const Hole* hole = holes.begin();
      while (hole != holes.end() && hole->name != name) ++hole;
      if (hole == holes.end()) throw std::logic_error("a template hole without tokens");
      hole->tokens.push_to(out);
      pending = ++i + 1;
    } else if (tree[i].kind == KST_GROUP) {
      size_t index = group++;
      if (!template_.holed(index)) {
        group += template_.inside(index);
        continue;
      }
      flush(i);
      Group parsed(host_, tree[i]);
      if (group_trees_[index].data() == nullptr) group_trees_[index] = parsed.stream().trees();
      TokenStream inside = TokenStream::empty(host_);
      fill_trees(group_trees_[index], holes, group, inside);
      out.push(Group::make(parsed.delimiter(), inside));
      pending = i + 1;
    }
  }
  flush(count);
}

}  // namespace kst
