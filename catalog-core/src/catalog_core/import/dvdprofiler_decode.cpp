// Decoding a collection file by the encoding label of its declaration, as web browsers read labels.
#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>

#include "catalog_core/import/dvdprofiler.hpp"
#include "catalog_core/import/text_decode.hpp"
#include "catalog_core/text/unicode.hpp"

namespace catalog_core::dvdprofiler {

namespace {

// Turns the raw bytes of a collection file into UTF-8 text with unified line ends. decode_document
// drops one leading UTF-8 mark, lets a mark that still follows pick UTF-8 or UTF-16, and otherwise
// asks declared_label for the name in the declaration. encoding_for_label maps that name to an
// encoding, and decode_as runs the decoder for it. The two tables form a chain, label to encoding
// and then encoding to ICU converter, so an encoding must be spelled the same in both. An unknown
// label or a converter that fails ends in lossy UTF-8, not in an error.
struct Label {
    std::string_view label;
    std::string_view encoding;
};

// Every label of the web's encoding table, sorted by label for the binary search.
constexpr auto kLabels = std::to_array<Label>({
    {"866", "IBM866"}, {"ansi_x3.4-1968", "windows-1252"}, {"arabic", "ISO-8859-6"}, {"ascii", "windows-1252"},
    {"asmo-708", "ISO-8859-6"}, {"big5", "Big5"}, {"big5-hkscs", "Big5"}, {"chinese", "GBK"},
    {"cn-big5", "Big5"}, {"cp1250", "windows-1250"}, {"cp1251", "windows-1251"}, {"cp1252", "windows-1252"},
    {"cp1253", "windows-1253"}, {"cp1254", "windows-1254"}, {"cp1255", "windows-1255"}, {"cp1256", "windows-1256"},
    {"cp1257", "windows-1257"}, {"cp1258", "windows-1258"}, {"cp819", "windows-1252"}, {"cp866", "IBM866"},
    {"csbig5", "Big5"}, {"cseuckr", "EUC-KR"}, {"cseucpkdfmtjapanese", "EUC-JP"}, {"csgb2312", "GBK"},
    {"csibm866", "IBM866"}, {"csiso2022jp", "ISO-2022-JP"}, {"csiso2022kr", "replacement"}, {"csiso58gb231280", "GBK"},
    {"csiso88596e", "ISO-8859-6"}, {"csiso88596i", "ISO-8859-6"}, {"csiso88598e", "ISO-8859-8"}, {"csiso88598i", "ISO-8859-8-I"},
    {"csisolatin1", "windows-1252"}, {"csisolatin2", "ISO-8859-2"}, {"csisolatin3", "ISO-8859-3"}, {"csisolatin4", "ISO-8859-4"},
    {"csisolatin5", "windows-1254"}, {"csisolatin6", "ISO-8859-10"}, {"csisolatin9", "ISO-8859-15"},
    {"csisolatinarabic", "ISO-8859-6"}, {"csisolatincyrillic", "ISO-8859-5"}, {"csisolatingreek", "ISO-8859-7"},
    {"csisolatinhebrew", "ISO-8859-8"}, {"cskoi8r", "KOI8-R"}, {"csksc56011987", "EUC-KR"}, {"csmacintosh", "macintosh"},
    {"csshiftjis", "Shift_JIS"}, {"csunicode", "UTF-16LE"}, {"cyrillic", "ISO-8859-5"}, {"dos-874", "windows-874"},
    {"ecma-114", "ISO-8859-6"}, {"ecma-118", "ISO-8859-7"}, {"elot_928", "ISO-8859-7"}, {"euc-jp", "EUC-JP"},
    {"euc-kr", "EUC-KR"}, {"gb18030", "gb18030"}, {"gb2312", "GBK"}, {"gb_2312", "GBK"}, {"gb_2312-80", "GBK"},
    {"gbk", "GBK"}, {"greek", "ISO-8859-7"}, {"greek8", "ISO-8859-7"}, {"hebrew", "ISO-8859-8"},
    {"hz-gb-2312", "replacement"}, {"ibm819", "windows-1252"}, {"ibm866", "IBM866"}, {"iso-10646-ucs-2", "UTF-16LE"},
    {"iso-2022-cn", "replacement"}, {"iso-2022-cn-ext", "replacement"}, {"iso-2022-jp", "ISO-2022-JP"},
    {"iso-2022-kr", "replacement"}, {"iso-8859-1", "windows-1252"}, {"iso-8859-10", "ISO-8859-10"},
    {"iso-8859-11", "windows-874"}, {"iso-8859-13", "ISO-8859-13"}, {"iso-8859-14", "ISO-8859-14"},
    {"iso-8859-15", "ISO-8859-15"}, {"iso-8859-16", "ISO-8859-16"}, {"iso-8859-2", "ISO-8859-2"}, {"iso-8859-3", "ISO-8859-3"},
    {"iso-8859-4", "ISO-8859-4"}, {"iso-8859-5", "ISO-8859-5"}, {"iso-8859-6", "ISO-8859-6"}, {"iso-8859-6-e", "ISO-8859-6"},
    {"iso-8859-6-i", "ISO-8859-6"}, {"iso-8859-7", "ISO-8859-7"}, {"iso-8859-8", "ISO-8859-8"}, {"iso-8859-8-e", "ISO-8859-8"},
    {"iso-8859-8-i", "ISO-8859-8-I"}, {"iso-8859-9", "windows-1254"}, {"iso-ir-100", "windows-1252"},
    {"iso-ir-101", "ISO-8859-2"}, {"iso-ir-109", "ISO-8859-3"}, {"iso-ir-110", "ISO-8859-4"}, {"iso-ir-126", "ISO-8859-7"},
    {"iso-ir-127", "ISO-8859-6"}, {"iso-ir-138", "ISO-8859-8"}, {"iso-ir-144", "ISO-8859-5"}, {"iso-ir-148", "windows-1254"},
    {"iso-ir-149", "EUC-KR"}, {"iso-ir-157", "ISO-8859-10"}, {"iso-ir-58", "GBK"}, {"iso8859-1", "windows-1252"},
    {"iso8859-10", "ISO-8859-10"}, {"iso8859-11", "windows-874"}, {"iso8859-13", "ISO-8859-13"}, {"iso8859-14", "ISO-8859-14"},
    {"iso8859-15", "ISO-8859-15"}, {"iso8859-2", "ISO-8859-2"}, {"iso8859-3", "ISO-8859-3"}, {"iso8859-4", "ISO-8859-4"},
    {"iso8859-5", "ISO-8859-5"}, {"iso8859-6", "ISO-8859-6"}, {"iso8859-7", "ISO-8859-7"}, {"iso8859-8", "ISO-8859-8"},
    {"iso8859-9", "windows-1254"}, {"iso88591", "windows-1252"}, {"iso885910", "ISO-8859-10"}, {"iso885911", "windows-874"},
    {"iso885913", "ISO-8859-13"}, {"iso885914", "ISO-8859-14"}, {"iso885915", "ISO-8859-15"}, {"iso88592", "ISO-8859-2"},
    {"iso88593", "ISO-8859-3"}, {"iso88594", "ISO-8859-4"}, {"iso88595", "ISO-8859-5"}, {"iso88596", "ISO-8859-6"},
    {"iso88597", "ISO-8859-7"}, {"iso88598", "ISO-8859-8"}, {"iso88599", "windows-1254"}, {"iso_8859-1", "windows-1252"},
    {"iso_8859-15", "ISO-8859-15"}, {"iso_8859-1:1987", "windows-1252"}, {"iso_8859-2", "ISO-8859-2"},
    {"iso_8859-2:1987", "ISO-8859-2"}, {"iso_8859-3", "ISO-8859-3"}, {"iso_8859-3:1988", "ISO-8859-3"},
    {"iso_8859-4", "ISO-8859-4"}, {"iso_8859-4:1988", "ISO-8859-4"}, {"iso_8859-5", "ISO-8859-5"},
    {"iso_8859-5:1988", "ISO-8859-5"}, {"iso_8859-6", "ISO-8859-6"}, {"iso_8859-6:1987", "ISO-8859-6"},
    {"iso_8859-7", "ISO-8859-7"}, {"iso_8859-7:1987", "ISO-8859-7"}, {"iso_8859-8", "ISO-8859-8"},
    {"iso_8859-8:1988", "ISO-8859-8"}, {"iso_8859-9", "windows-1254"}, {"iso_8859-9:1989", "windows-1254"},
    {"koi", "KOI8-R"}, {"koi8", "KOI8-R"}, {"koi8-r", "KOI8-R"}, {"koi8-ru", "KOI8-U"}, {"koi8-u", "KOI8-U"},
    {"koi8_r", "KOI8-R"}, {"korean", "EUC-KR"}, {"ks_c_5601-1987", "EUC-KR"}, {"ks_c_5601-1989", "EUC-KR"},
    {"ksc5601", "EUC-KR"}, {"ksc_5601", "EUC-KR"}, {"l1", "windows-1252"}, {"l2", "ISO-8859-2"}, {"l3", "ISO-8859-3"},
    {"l4", "ISO-8859-4"}, {"l5", "windows-1254"}, {"l6", "ISO-8859-10"}, {"l9", "ISO-8859-15"}, {"latin1", "windows-1252"},
    {"latin2", "ISO-8859-2"}, {"latin3", "ISO-8859-3"}, {"latin4", "ISO-8859-4"}, {"latin5", "windows-1254"},
    {"latin6", "ISO-8859-10"}, {"logical", "ISO-8859-8-I"}, {"mac", "macintosh"}, {"macintosh", "macintosh"},
    {"ms932", "Shift_JIS"}, {"ms_kanji", "Shift_JIS"}, {"replacement", "replacement"}, {"shift-jis", "Shift_JIS"},
    {"shift_jis", "Shift_JIS"}, {"sjis", "Shift_JIS"}, {"sun_eu_greek", "ISO-8859-7"}, {"tis-620", "windows-874"},
    {"ucs-2", "UTF-16LE"}, {"unicode", "UTF-16LE"}, {"unicode-1-1-utf-8", "UTF-8"}, {"unicode11utf8", "UTF-8"},
    {"unicode20utf8", "UTF-8"}, {"unicodefeff", "UTF-16LE"}, {"unicodefffe", "UTF-16BE"}, {"us-ascii", "windows-1252"},
    {"utf-16", "UTF-16LE"}, {"utf-16be", "UTF-16BE"}, {"utf-16le", "UTF-16LE"}, {"utf-8", "UTF-8"}, {"utf8", "UTF-8"},
    {"visual", "ISO-8859-8"}, {"windows-1250", "windows-1250"}, {"windows-1251", "windows-1251"},
    {"windows-1252", "windows-1252"}, {"windows-1253", "windows-1253"}, {"windows-1254", "windows-1254"},
    {"windows-1255", "windows-1255"}, {"windows-1256", "windows-1256"}, {"windows-1257", "windows-1257"},
    {"windows-1258", "windows-1258"}, {"windows-31j", "Shift_JIS"}, {"windows-874", "windows-874"},
    {"windows-949", "EUC-KR"}, {"x-cp1250", "windows-1250"}, {"x-cp1251", "windows-1251"}, {"x-cp1252", "windows-1252"},
    {"x-cp1253", "windows-1253"}, {"x-cp1254", "windows-1254"}, {"x-cp1255", "windows-1255"}, {"x-cp1256", "windows-1256"},
    {"x-cp1257", "windows-1257"}, {"x-cp1258", "windows-1258"}, {"x-euc-jp", "EUC-JP"}, {"x-gbk", "GBK"},
    {"x-mac-cyrillic", "x-mac-cyrillic"}, {"x-mac-roman", "macintosh"}, {"x-mac-ukrainian", "x-mac-cyrillic"},
    {"x-sjis", "Shift_JIS"}, {"x-unicode20utf8", "UTF-8"}, {"x-user-defined", "x-user-defined"}, {"x-x-big5", "Big5"},
});

// The ICU converter that decodes an encoding as the web does; GBK is decoded as gb18030 there.
constexpr auto kConverters = std::to_array<Label>({
    {"IBM866", "ibm-866"}, {"ISO-8859-2", "ISO-8859-2"}, {"ISO-8859-3", "ISO-8859-3"}, {"ISO-8859-4", "ISO-8859-4"},
    {"ISO-8859-5", "ISO-8859-5"}, {"ISO-8859-6", "ISO-8859-6"}, {"ISO-8859-7", "ISO-8859-7"}, {"ISO-8859-8", "ISO-8859-8"},
    {"ISO-8859-8-I", "ISO-8859-8"}, {"ISO-8859-10", "ISO-8859-10"}, {"ISO-8859-13", "ISO-8859-13"},
    {"ISO-8859-14", "ISO-8859-14"}, {"ISO-8859-15", "ISO-8859-15"}, {"ISO-8859-16", "ISO-8859-16"}, {"KOI8-R", "KOI8-R"},
    {"KOI8-U", "ibm-1168"}, {"macintosh", "macintosh"}, {"windows-874", "windows-874-2000"},
    {"windows-1250", "windows-1250"}, {"windows-1251", "windows-1251"}, {"windows-1253", "windows-1253"},
    {"windows-1254", "windows-1254"}, {"windows-1255", "windows-1255"}, {"windows-1256", "windows-1256"},
    {"windows-1257", "windows-1257"}, {"windows-1258", "windows-1258"}, {"x-mac-cyrillic", "x-mac-cyrillic"},
    {"GBK", "gb18030"}, {"gb18030", "gb18030"}, {"Big5", "Big5-HKSCS"}, {"EUC-JP", "EUC-JP"},
    {"ISO-2022-JP", "ISO-2022-JP"}, {"Shift_JIS", "windows-31j"}, {"EUC-KR", "windows-949"},
});

// The three bytes of the UTF-8 byte order mark; code that strips it takes the length from here.
constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";
// Counted in bytes after the mark; an "encoding=" that starts beyond them is not seen, and the
// file then counts as UTF-8.
constexpr std::size_t kDeclarationWindow = 200;

// The five characters that web standards call ASCII whitespace. Unlike std::isspace it leaves out
// the vertical tab and does not depend on the locale.
bool is_ascii_space(char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }

// Changes A to Z alone, so bytes of 0x80 and above pass through and the locale has no say. The
// labels in the table are lower case, which makes this the form to search with.
std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (auto& c : out) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    return out;
}

// ASCII bytes stay as they are, and the upper half moves into the private use area: 0x80 becomes
// U+F780 and 0xFF becomes U+F7FF. No byte can fail. Each upper byte takes three bytes in UTF-8, so
// the reserved size is a lower bound.
std::string decode_x_user_defined(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (char ch : bytes) {
        // Plain char may be signed; without the cast a byte such as 0x80 would be negative, pass
        // the test below and be copied as if it were ASCII.
        auto b = static_cast<unsigned char>(ch);
        if (b < 0x80) out.push_back(ch);
        else text::append_utf8(out, 0xF780 + (b - 0x80));
    }
    return out;
}

// Lets unique_ptr own an ICU converter, so that the early returns of decode_icu close it too.
struct ConverterClose {
    void operator()(UConverter* c) const { ucnv_close(c); }
};

// Every unmapped or malformed sequence becomes U+FFFD, as on the web (ICU would write U+001A for
// some code pages).
void to_replacement(const void*, UConverterToUnicodeArgs* args, const char*, int32_t, UConverterCallbackReason reason,
                    UErrorCode* status) {
    // ICU also calls this when a converter is reset, closed or cloned, with reasons that sort
    // after UCNV_IRREGULAR. Nothing may be written then, or stray characters would enter the text.
    if (reason > UCNV_IRREGULAR) return;
    *status = U_ZERO_ERROR;
    // ICU hands over the conversion error in the status. It has to be cleared before the write,
    // since ICU functions do nothing on a failed status and the conversion would stop at the first
    // bad sequence.
    const UChar replacement = 0xFFFD;
    ucnv_cbToUWriteUChars(args, &replacement, 1, 0, status);
}

// ICU straight to UTF-8: one pass to measure, one to write, so that nothing larger is held.
std::optional<std::string> decode_icu(std::string_view bytes, const char* converter) {
    // The result is none when ICU lacks the converter, the input is too long or the conversion
    // fails; malformed bytes alone do not cause that, because the callback replaces them.
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UConverter, ConverterClose> cnv(ucnv_open(converter, &status));
    if (U_FAILURE(status)) return std::nullopt;
    // Must be set before the measuring pass: a replacement takes three bytes in UTF-8, and both
    // passes have to count it alike.
    ucnv_setToUCallBack(cnv.get(), to_replacement, nullptr, nullptr, nullptr, &status);
    if (U_FAILURE(status)) return std::nullopt;
    // ICU takes lengths as int32_t. The size is cut to that range first and compared afterwards,
    // so input above INT32_MAX bytes is refused instead of being decoded in part.
    auto length = static_cast<int32_t>(std::min<std::size_t>(bytes.size(), INT32_MAX));
    if (static_cast<std::size_t>(length) != bytes.size()) return std::nullopt;
    // Opening a converter may leave a warning in the status, so each pass starts from a clean one.
    status = U_ZERO_ERROR;
    // With no target and a capacity of 0, ICU writes nothing and returns the number of UTF-8 bytes
    // it would need.
    int32_t needed = ucnv_toAlgorithmic(UCNV_UTF8, cnv.get(), nullptr, 0, bytes.data(), length, &status);
    // The overflow error is the expected outcome of measuring and counts as success. Empty input
    // needs 0 bytes and does not overflow.
    if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return std::nullopt;
    std::string out(static_cast<std::size_t>(needed), '\0');
    // A stateful encoding such as ISO-2022-JP switches character sets as it goes. The writing pass
    // must start in the initial state, as the measuring pass did, or the same bytes could decode
    // differently and miss the measured length.
    ucnv_reset(cnv.get());
    status = U_ZERO_ERROR;
    ucnv_toAlgorithmic(UCNV_UTF8, cnv.get(), out.data(), needed, bytes.data(), length, &status);
    // The buffer has exactly the measured size, with no room for a closing zero. ICU reports that
    // as a warning, which is fine here because std::string keeps its own terminator.
    if (U_FAILURE(status) && status != U_STRING_NOT_TERMINATED_WARNING) return std::nullopt;
    return out;
}

// Expects an encoding name from the right-hand column of kLabels, in its exact case, and not a raw
// label. The encodings with decoders of their own are tested first; the rest go through
// kConverters to ICU.
std::string decode_as(std::string_view bytes, std::string_view encoding) {
    if (encoding == "UTF-8") return utf8_lossy(bytes);
    if (encoding == "windows-1252") return sheet::decode_windows_1252(bytes);
    if (encoding == "UTF-16LE") return sheet::decode_utf16(bytes, false);
    if (encoding == "UTF-16BE") return sheet::decode_utf16(bytes, true);
    if (encoding == "x-user-defined") return decode_x_user_defined(bytes);
    // This encoding stands for ones that web browsers refuse to decode. Any non-empty input,
    // however long, gives a single U+FFFD, and empty input stays empty.
    if (encoding == "replacement") return bytes.empty() ? std::string() : std::string("\uFFFD");
    // In this table the label field holds the encoding and the encoding field holds the ICU name:
    // "GBK" is found as c.label and opens "gb18030".
    for (const auto& c : kConverters) {
        if (c.label != encoding) continue;
        // ICU wants a zero-terminated name, which a string_view does not promise, hence the copy.
        std::string name(c.encoding);
        if (auto out = decode_icu(bytes, name.c_str())) return std::move(*out);
        // The converter was found but gave no text; leaving the loop leads to the UTF-8 fallback
        // below.
        break;
    }
    return utf8_lossy(bytes);
}

// CR LF becomes LF in place; a lone CR stays.
void join_line_ends(std::string& text) {
    // the text between two CRs is moved whole
    const std::size_t n = text.size();
    // Text without any CR is left untouched after this one scan.
    const void* first = std::memchr(text.data(), '\r', n);
    if (!first) return;
    // Everything before the first CR is already in place, so reading (i) and writing (out) both
    // start there. From then on out never passes i. Take "a\r\nb\rc": both start at 1, the first
    // CR is dropped, "\nb" moves to 1, the lone CR is written at 3 and "c" at 4, which gives
    // "a\nb\rc" with length 5.
    std::size_t out = static_cast<std::size_t>(static_cast<const char*>(first) - text.data());
    std::size_t i = out;
    while (i < n) {
        // text[i] is a CR
        if (i + 1 < n && text[i + 1] == '\n') ++i; // dropped
        else text[out++] = text[i++];
        // A lone CR at the very end was just copied and nothing is left to search.
        if (i >= n) break;
        // The search starts at i itself, because a lone CR may be followed directly by another CR.
        // The stretch to move is then empty and the loop goes on with that CR.
        const void* next = std::memchr(text.data() + i, '\r', n - i);
        const std::size_t end = next ? static_cast<std::size_t>(static_cast<const char*>(next) - text.data()) : n;
        // Source and target can overlap, since they lie only as far apart as the number of CRs
        // dropped so far; memcpy would not be allowed here.
        std::memmove(text.data() + out, text.data() + i, end - i);
        out += end - i;
        // i is now at the next CR or at n, which keeps the rule that each turn of the loop begins
        // on a CR.
        i = end;
    }
    // Cuts off the old tail, one byte for each dropped CR.
    text.resize(out);
}

} // namespace

// Surrounding whitespace and letter case do not matter: " Latin1 " is looked up as "latin1" and
// gives "windows-1252". The returned view points into the static table, so it stays valid after
// the label is gone.
std::optional<std::string_view> encoding_for_label(std::string_view label) {
    while (!label.empty() && is_ascii_space(label.front())) label.remove_prefix(1);
    while (!label.empty() && is_ascii_space(label.back())) label.remove_suffix(1);
    std::string key = ascii_lower(label);
    // The search compares bytes, so a new label must be placed in byte order, where '-' sorts
    // before digits and digits before '_'. A misplaced entry may not be found.
    auto at = std::lower_bound(kLabels.begin(), kLabels.end(), key,
                               [](const Label& l, const std::string& k) { return l.label < k; });
    // lower_bound gives the first label not less than the key, which may be a different one, so
    // equality must be checked. An empty key lands on the first entry and is refused here.
    if (at == kLabels.end() || at->label != key) return std::nullopt;
    return at->encoding;
}

// Returns the label in lower case but otherwise as written, without checking that it is known.
// "utf-8" stands in when there is no declaration. It strips the mark itself, so it can be called
// on a whole file as well as from decode_document.
std::string declared_label(std::string_view bytes) {
    if (bytes.substr(0, kUtf8Mark.size()) == kUtf8Mark) bytes.remove_prefix(kUtf8Mark.size());
    // The encoding is not known yet, so the bytes are read as lossy UTF-8, which keeps the ASCII
    // of the declaration readable. Lower case lets "Encoding=" match too. All positions below
    // refer to this converted window, not to the bytes.
    std::string window = text::to_lower(utf8_lossy(bytes.substr(0, kDeclarationWindow)));
    constexpr std::string_view kKey = "encoding=";
    auto at = window.find(kKey);
    if (at == std::string::npos) return "utf-8";
    std::size_t quote = at + kKey.size();
    // Nothing follows the equals sign inside the window, so there is no character to step over.
    if (quote >= window.size()) return "utf-8";
    // The quote is skipped as one whole character.
    std::size_t start = quote;
    text::next_code_point(window, start);
    // substr throws when its start lies beyond the end, so that case is caught first. A start
    // equal to the size is allowed and gives an empty label.
    if (start > window.size()) return "utf-8";
    // Either kind of quote ends the label, whichever opened it. If the window ends first, the rest
    // of the window is taken.
    auto end = window.find_first_of("'\"", start);
    return window.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// Marks outrank the declaration: the label is consulted only when no mark is left after the first
// strip.
std::string decode_document(std::string_view bytes) {
    // This mark is dropped without settling the encoding, so the declaration behind it still
    // counts. If a second UTF-8 mark follows, the branch below decides for UTF-8.
    if (bytes.substr(0, kUtf8Mark.size()) == kUtf8Mark) bytes.remove_prefix(kUtf8Mark.size());
    std::string text;
    if (bytes.substr(0, 3) == kUtf8Mark) {
        text = decode_as(bytes.substr(3), "UTF-8");
    } else if (bytes.substr(0, 2) == "\xFF\xFE") {
        // The mark is cut off before decoding, so it does not turn up as a character at the start
        // of the text.
        text = decode_as(bytes.substr(2), "UTF-16LE");
    } else if (bytes.substr(0, 2) == "\xFE\xFF") {
        text = decode_as(bytes.substr(2), "UTF-16BE");
    } else {
        auto encoding = encoding_for_label(declared_label(bytes));
        // Without a declaration the label is "utf-8"; a label missing from the table gives no
        // encoding and is read as UTF-8 as well.
        text = decode_as(bytes, encoding.value_or("UTF-8"));
    }
    // Done on the decoded text because in UTF-16 input CR and LF are two bytes each and would not
    // stand side by side.
    join_line_ends(text);
    return text;
}

} // namespace catalog_core::dvdprofiler
