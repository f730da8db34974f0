#pragma once
// Decoding the bytes of a CSV file: UTF-8 (with or without its mark), windows-1252, UTF-16LE/BE.
#include <string>
#include <string_view>

namespace catalog_core::sheet {

struct DecodedText {
    std::string text;     // UTF-8
    std::string encoding; // "utf-8", "utf-16le", "utf-16be" or "windows-1252"
};

// Valid UTF-8 is kept (a leading byte-order mark dropped); anything else is read as windows-1252
// unless a byte-order mark at its start names UTF-16 or UTF-8.
DecodedText decode_text(std::string bytes);

// Whether decoded text reads as text and not as binary data: no NUL, and other control characters
// (C0, DEL and C1; tab, CR and LF aside) at most one character in a hundred.
bool is_plain_text(std::string_view text);

std::string decode_windows_1252(std::string_view bytes);
std::string decode_utf16(std::string_view bytes, bool big_endian);

} // namespace catalog_core::sheet
