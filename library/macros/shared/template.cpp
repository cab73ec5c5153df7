#include "library/macros/shared/template.h"

namespace kst {

ParsedTemplates::ParsedTemplates(const kst_host* host,
                                 std::initializer_list<const Template*> templates) {
  // One text, each template in `[...]`: each is then the contents of a group.
  String text;
  for (const Template* each : templates) text.append("[").append(each->host_text()).append("]");
  TreeRun groups = TokenStream::parse_valid(host, text).trees();
  parsed_.reserve(templates.size());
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

}  // namespace kst
