#include "library/macros/shared/template.h"

namespace kst {

ParsedTemplates::ParsedTemplates(const kst_host* host,
                                 std::initializer_list<const Template*> templates)
    : host_(host) {
  parsed_.reserve(templates.size());
  if (templates.size() == 1) {
    const Template* only = *templates.begin();
    parsed_.push_back({only, TokenStream::parse_valid(host, only->host_text())});
    return;
  }
  // One text, each template in `[...]`: each is then the contents of a group.
  String text;
  for (const Template* each : templates) text.append("[").append(each->host_text()).append("]");
  TreeRun groups = TokenStream::parse_valid(host, text).trees();
  for (const Template* each : templates) {
    parsed_.push_back({each, groups[parsed_.size()].as_group()->stream()});
  }
}

const TokenStream& ParsedTemplates::parsed(const Template& text) const {
  for (const Entry& each : parsed_) {
    if (each.text == &text) return each.parsed;
  }
  throw InternalError{"a template used but not parsed"};
}

TokenStream ParsedTemplates::fill_in_order(TokenStream* out, const Template& text,
                                           const Tokens* const* given, const uint8_t* order) const {
  kst_fill fills[Template::kMaxHoles];
  for (size_t i = 0; i < text.holes(); ++i) fills[i] = given[order[i]]->fill();
  TokenStream filled = out ? *out : TokenStream::empty(host_);
  filled.push_filled(text.shape(parsed(text).handle()), fills, text.holes());
  return filled;
}

}  // namespace kst
