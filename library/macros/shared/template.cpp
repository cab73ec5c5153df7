#include "library/macros/shared/template.h"

namespace kst {

ParsedTemplates::ParsedTemplates(const kst_host* host,
                                 std::initializer_list<const Template*> templates)
    : host_(host) {
  // One text of every template's parts, each after the one before: each
  // template's trees are then a run of the trees parsed, and a template
  // without parts costs no parse.
  String text;
  size_t count = 0;
  for (const Template* each : templates) {
    if (!text.empty() && !each->host_text().empty()) text.append(" ");
    text.append(each->host_text());
    count += each->parsed_count();
  }
  TreeRun trees(host, nullptr, 0);
  if (!text.empty()) trees = TokenStream::parse_valid(host, text).trees();
  if (trees.size() != count) throw InternalError{"templates parsed into other trees than read"};
  parsed_.reserve(templates.size());
  size_t at = 0;
  for (const Template* each : templates) {
    parsed_.push_back({each, TreeRun(host, trees.data() + at, each->parsed_count())});
    at += each->parsed_count();
  }
}

const TreeRun& ParsedTemplates::parsed(const Template& text) const {
  for (const Entry& each : parsed_) {
    if (each.text == &text) return each.parsed;
  }
  throw InternalError{"a template used but not parsed"};
}

TokenStream ParsedTemplates::fill_in_order(TokenStream* out, const Template& text,
                                           const Tokens* const* given, const uint8_t* order) const {
  kst_fill fills[Template::kMaxHoles];
  for (size_t i = 0; i < text.holes(); ++i) fills[i] = given[order[i]]->fill();
  kst_template shape = text.shape(parsed(text));
  if (!out) return TokenStream::filled(host_, shape, fills, text.holes());
  out->push_filled(shape, fills, text.holes());
  return *out;
}

}  // namespace kst
