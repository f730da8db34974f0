#pragma once
// Small UTF-8 helpers shared by the import readers: code point stepping and Unicode trimming.
#include <cstdint>
#include <string>
#include <string_view>

namespace catalog_core::utf8 {

// The code point at `pos`, advancing `pos`; an ill-formed sequence reads as U+FFFD over one byte.
char32_t next(std::string_view text, std::size_t& pos);
void append(std::string& out, char32_t cp);

bool is_white_space(char32_t cp); // the Unicode White_Space property
std::string_view trim(std::string_view text);
bool is_valid(std::string_view bytes);

} // namespace catalog_core::utf8
