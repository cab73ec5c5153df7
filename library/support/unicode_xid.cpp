// XID_Start and XID_Continue, looked up in the generated tables.
#include "library/support/unicode_xid.h"

#include "library/support/unicode_xid_tables.h"

namespace kst::unicode {

bool is_xid_start(char32_t c) { return in_ranges(kXidStart, c); }
bool is_xid_continue(char32_t c) { return in_ranges(kXidContinue, c); }

}  // namespace kst::unicode
