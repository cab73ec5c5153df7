/*
 * Parses library templates through the host and later fills their named holes with the caller's
 * tokens, handing the host one array of fills per call.
 */
#include "template.h"

namespace kst {

ParsedTemplate::ParsedTemplate(const kst_host* host, const Template& text)
    : host_(host), template_(text), parsed_(TokenStream::parse_valid(host, text.text())) {}

TokenStream ParsedTemplate::fill(std::initializer_list<Hole> holes) const {
  TokenStream out = TokenStream::empty(host_);
  fill(out, holes);
  return out;
}

void ParsedTemplate::fill(TokenStream& out, std::initializer_list<Hole> holes) const {
  // The fills, in the order of the holes in the text.
  kst_fill fills[Template::kMaxHoles];
  for (size_t i = 0; i < template_.holes(); ++i) {
    // Holes match by name, so the caller may list them in any order; the first of two equal names
    // wins, and a name the template lacks is ignored.
    const Hole* hole = holes.begin();
    while (hole != holes.end() && hole->name != template_.hole_name(i)) ++hole;
    if (hole == holes.end()) throw InternalError{"a template hole without tokens"};
    fills[i] = hole->tokens.fill();
  }
  kst_template shape = template_.shape(parsed_.handle());
  out.push_filled(shape, fills, template_.holes());
}

List<ParsedTemplate> parse_templates(const kst_host* host,
                                     std::initializer_list<const Template*> templates) {
  // One text, each template in `[...]`: each is then the contents of a group.
  String text;
  for (const Template* each : templates) text.append("[").append(each->text()).append("]");
  TreeRun groups = TokenStream::parse_valid(host, text).trees();
  List<ParsedTemplate> parsed;
  parsed.reserve(templates.size());
  for (const Template* each : templates) {
    // The size before this append is the template's own index: for two templates the text is
    // `[A][B]`, and size 0 picks `[A]`, size 1 `[B]`.
    parsed.emplace_back(*each, groups[parsed.size()].as_group()->stream());
  }
  return parsed;
}

}  // namespace kst
