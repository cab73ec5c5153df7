// The identifier properties of Unicode, generated from the Unicode Character
// Database by tools/unicode/generate_tables.py (see there for the version).
#ifndef KESTRELON_LIBRARY_SUPPORT_UNICODE_XID_H
#define KESTRELON_LIBRARY_SUPPORT_UNICODE_XID_H

namespace kst::unicode {

// XID_Start: the characters that may begin an identifier (`_` aside).
bool is_xid_start(char32_t c);
// XID_Continue: the characters that may follow the first one.
bool is_xid_continue(char32_t c);

}  // namespace kst::unicode

#endif
