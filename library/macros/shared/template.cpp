#include "library/macros/shared/template.h"

namespace kst {

ParsedTemplate::ParsedTemplate(const kst_host* host, const Template& text)
    : host_(host), template_(text), parsed_(TokenStream::parse_valid(host, text.host_text())) {}

TokenStream ParsedTemplate::fill(std::initializer_list<Hole> holes) const {
  TokenStream out = TokenStream::empty(host_);
  fill(out, holes);
  return out;
}

void ParsedTemplate::fill(TokenStream& out, std::initializer_list<Hole> holes) const {
  // The fills, in the order of the holes in the text. Holes are mostly
  // given in that order too: each search starts after the last one found.
  kst_fill fills[Template::kMaxHoles];
  size_t next = 0;
  for (size_t i = 0; i < template_.holes(); ++i) {
    Text name = template_.hole_name(i);
    size_t tried = 0;
    while (tried < holes.size() && holes.begin()[next].name != name) {
      next = (next + 1) % holes.size();
      ++tried;
    }
    if (tried == holes.size()) throw InternalError{"a template hole without tokens"};
    fills[i] = holes.begin()[next].tokens.fill();
    next = (next + 1) % holes.size();
  }
  kst_template shape = template_.shape(parsed_.handle());
  out.push_filled(shape, fills, template_.holes());
}

List<ParsedTemplate> parse_templates(const kst_host* host,
                                     std::initializer_list<const Template*> templates) {
  // One text, each template in `[...]`: each is then the contents of a group.
  String text;
  for (const Template* each : templates) text.append("[").append(each->host_text()).append("]");
  TreeRun groups = TokenStream::parse_valid(host, text).trees();
  List<ParsedTemplate> parsed;
  parsed.reserve(templates.size());
  for (const Template* each : templates) {
    parsed.emplace_back(*each, groups[parsed.size()].as_group()->stream());
  }
  return parsed;
}

}  // namespace kst
