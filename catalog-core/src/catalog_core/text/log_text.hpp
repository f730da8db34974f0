#pragma once
// Outside text made safe for one log line, shared by every log writer of the program so that no
// writer lets through what another one escapes.
#include <cstddef>
#include <string>
#include <string_view>

namespace catalog_core::text {

// Every logged text is cut after this many characters: whole paths and a validation failure's
// listed issues still fit, and a field sent by a page cannot make a line of megabytes.
inline constexpr std::size_t kLogTextLimit = 4096;

// Ill-formed UTF-8 reads as U+FFFD; '\' and '"' become \\ and \"; newline, return and tab become \n,
// \r and \t; the other control characters (C0, DEL, C1 such as NEL), the line and paragraph
// separators and the bidirectional embeddings, overrides and isolates become \u{hex}. Past `limit`
// characters the rest is left out and "… (N more)" says how many characters that was. No output
// holds a line break or can close a quoted field early.
std::string log_escape(std::string_view raw, std::size_t limit = kLogTextLimit);

// The escaped text in double quotes.
std::string log_quote(std::string_view raw, std::size_t limit = kLogTextLimit);

} // namespace catalog_core::text
