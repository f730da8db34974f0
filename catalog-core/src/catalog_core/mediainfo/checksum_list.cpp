/*
 * Finds MD5 and SHA-256 values for a media file in text and CSV checksum lists. hashes_for_media
 * looks for the lists itself: side files first, read by parse_checksum_text, then CSV tables in
 * the media's folder and up to two folders above, read by parse_checksum_csv. hashes_from_file
 * runs one given list through the same two parsers. Every value passes parse_hex_digest, so
 * results have a fixed length and lower-case digits. The first value found for an algorithm is
 * kept, so the search order decides which list wins.
 */
#include "catalog_core/mediainfo/checksum_list.hpp"

#include <cerrno>
#include <system_error>

#include "catalog_core/regular_file.hpp"
#include "catalog_core/text/unicode.hpp"

namespace catalog_core::hashing {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";

// Repeated marks are dropped too: one left in front would become part of the first line, and a
// digest there would no longer have the right length.
std::string_view skip_boms(std::string_view text) {
    while (text.starts_with(kBom)) text.remove_prefix(kBom.size());
    return text;
}

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
    return true;
}

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

std::string_view strip_quotes(std::string_view s) {
    while (!s.empty() && s.front() == '"') s.remove_prefix(1);
    while (!s.empty() && s.back() == '"') s.remove_suffix(1);
    return s;
}

// The line up to the next "\n" (a "\r" before it dropped); rest moves past it.
std::string_view cut_line(std::string_view& rest) {
    // Without a newline nl is npos: the whole remainder becomes the line and rest becomes empty,
    // which is what ends the callers' loops.
    const auto nl = rest.find('\n');
    std::string_view line = rest.substr(0, nl);
    rest = nl == std::string_view::npos ? std::string_view{} : rest.substr(nl + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    return line;
}

// Empty cells are kept so that positions still match the heading row: "a;;b" gives "a", "" and
// "b", and an empty line gives one empty cell.
std::vector<std::string_view> cells(std::string_view line, char delimiter) {
    std::vector<std::string_view> out;
    while (true) {
        const auto at = line.find(delimiter);
        out.push_back(line.substr(0, at));
        if (at == std::string_view::npos) return out;
        line.remove_prefix(at + 1);
    }
}

// Brings both sides of a path comparison to one form: "Films/A/X.mkv" in quotes becomes
// films\a\x.mkv. Blanks outside the quotes go first, otherwise the quotes would not be at the
// ends.
std::string path_key(std::string_view path) {
    std::string key(strip_quotes(text::trim(path)));
    for (char& c : key)
        if (c == '/') c = '\\';
    return text::to_lower(key);
}

HashAlgorithm other_algorithm(HashAlgorithm a) { return a == HashAlgorithm::Md5 ? HashAlgorithm::Sha256 : HashAlgorithm::Md5; }

std::string_view algorithm_word(HashAlgorithm a) { return a == HashAlgorithm::Md5 ? "md5" : "sha256"; }

// An algorithm already in the list keeps its value, so callers must add the preferred source
// first.
void add_once(std::vector<FileHash>& list, FileHash hash) {
    for (const auto& h : list)
        if (h.algorithm == hash.algorithm) return;
    list.push_back(std::move(hash));
}

// The media path below the folder, as text; empty when it does not lie below it.
std::string relative_below(const fs::path& media, const fs::path& folder) {
    auto m = media.begin();
    for (auto f = folder.begin(); f != folder.end(); ++f, ++m) {
        if (f->empty()) continue; // a trailing separator
        if (m == media.end() || *m != *f) return {};
    }
    fs::path rest;
    for (; m != media.end(); ++m) rest /= *m;
    return rest.generic_string();
}

} // namespace

// An empty remainder sets done_ before the cut, so the last round yields an empty line, skips it
// and leaves the loop. The returned views point into the text given to the constructor, which must
// outlive them.
std::optional<std::string_view> TextLines::next() {
    while (!done_) {
        if (rest_.empty()) done_ = true;
        const auto line = text::trim(cut_line(rest_));
        if (line.empty() || line.front() == '#' || line.front() == ';') continue;
        return line;
    }
    return std::nullopt;
}

void fold_fullwidth_chars(std::string_view text, std::string& out) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        const char32_t cp = text::next_code_point(text, pos);
        // For example U+FFE9 becomes U+00E9; code points outside the range are written back
        // unchanged.
        text::append_utf8(out, cp >= 0xFFC0 && cp <= 0xFFFF ? cp - 0xFF00 : cp);
    }
}

std::optional<std::string> parse_hex_digest(HashAlgorithm algorithm, std::string_view text) {
    text = text::trim(text);
    while (!text.empty() && text.front() == '\\') text.remove_prefix(1);
    // Two hexadecimal digits per byte: 16 bytes for MD5, 32 for SHA-256. parse_checksum_text
    // relies on this exact length to tell the two algorithms apart.
    const std::size_t digits = algorithm == HashAlgorithm::Md5 ? 32 : 64;
    if (text.size() != digits) return std::nullopt;
    std::string value;
    value.reserve(digits);
    for (char c : text) {
        if (!is_hex(c)) return std::nullopt;
        value.push_back(ascii_lower(c));
    }
    return value;
}

bool names_media_file(std::string_view text, std::string_view file_name) {
    text = text::trim(text);
    while (!text.empty() && text.front() == '*') text.remove_prefix(1);
    const auto slash = text.find_last_of("/\\");
    // Both kinds of slash end a folder part, so lists written on Windows match as well.
    if (slash != std::string_view::npos) text.remove_prefix(slash + 1);
    return equals_ignoring_ascii_case(text, file_name);
}

std::optional<std::string> parse_checksum_text(std::string_view text, HashAlgorithm algorithm,
                                               std::string_view file_name, bool bare_allowed) {
    text = skip_boms(text);
    // The lines are collected before any is parsed because a digest without a file name counts
    // only when it is the sole significant line, and that needs the total.
    std::vector<std::string_view> lines;
    TextLines reader(text);
    while (auto line = reader.next()) lines.push_back(*line);

    for (std::string_view line : lines) {
        // Tagged form: "MD5 (movie.mkv) = value"; the value's length decides the algorithm. A line
        // that holds the other algorithm's digest is passed over, so that a list of both tagged
        // forms (md5sum --tag and sha256sum --tag together) gives both; a malformed value ends it.
        if (const auto eq = line.find(") = "); eq != std::string_view::npos) {
            // In "MD5 (movie.mkv) = value" eq is 14 and open is 3, so the name is the 9 characters
            // from 5 and the value starts at 18. Searching for " (" only before eq keeps the
            // length from going below zero.
            const auto open = line.substr(0, eq).find(" (");
            if (open != std::string_view::npos && names_media_file(line.substr(open + 2, eq - open - 2), file_name)) {
                const auto value_text = line.substr(eq + 4);
                if (auto value = parse_hex_digest(algorithm, value_text)) return value;
                if (parse_hex_digest(other_algorithm(algorithm), value_text)) continue;
                return std::nullopt;
            }
        }
        // Plain form: a digest, white space, then the file name. A leading label is dropped
        // without being compared with the algorithm; the digest's length decides.
        std::string_view rest = line;
        for (std::string_view prefix : {"MD5:", "SHA256:", "SHA-256:"})
            if (rest.starts_with(prefix)) {
                rest.remove_prefix(prefix.size());
                break;
            }
        rest = text::trim(rest);
        std::size_t pos = 0;
        std::size_t cut = rest.size();
        std::size_t after = rest.size();
        // Splits at the first white space. After 32 digits, two spaces and "*movie.mkv", cut is 32
        // and after is 33; the trim below removes the second space and names_media_file the star.
        // Without white space both stay at the end, which leaves the name empty.
        while (pos < rest.size()) {
            const std::size_t at = pos;
            if (text::is_white_space(text::next_code_point(rest, pos))) {
                cut = at;
                after = pos;
                break;
            }
        }
        auto value = parse_hex_digest(algorithm, rest.substr(0, cut));
        if (!value) continue;
        const auto name = text::trim(rest.substr(after));
        if (name.empty()) {
            if (bare_allowed && lines.size() == 1) return value;
        } else if (names_media_file(name, file_name)) {
            return value;
        }
    }
    return std::nullopt;
}

std::vector<FileHash> parse_checksum_csv(std::string_view text, std::string_view relative_path,
                                         std::string_view file_name) {
    text = skip_boms(text);
    if (text.empty()) return {};
    std::string_view rest = text;
    const std::string_view header = cut_line(rest);
    // One semicolon anywhere in the heading row makes it the delimiter for the whole table, even
    // if commas occur there too.
    const char delimiter = header.find(';') != std::string_view::npos ? ';' : ',';

    std::optional<std::size_t> path_col, name_col, md5_col, sha_col;
    const auto heads = cells(header, delimiter);
    for (std::size_t i = 0; i < heads.size(); ++i) {
        const std::string head = text::to_lower(strip_quotes(text::trim(heads[i])));
        // The leftmost matching heading keeps a column, but one heading may fill several: "File
        // path" contains "path" and "file", so it becomes both path_col and name_col.
        auto take = [&](std::optional<std::size_t>& col, std::initializer_list<std::string_view> words) {
            if (col) return;
            for (auto w : words)
                if (head.find(w) != std::string::npos) {
                    col = i;
                    return;
                }
        };
        take(path_col, {"chemin", "path"});
        take(name_col, {"nom", "name", "file"});
        take(md5_col, {"md5"});
        take(sha_col, {"sha256", "sha-256"});
    }

    const std::string relative_key = path_key(relative_path);
    while (!rest.empty()) {
        const auto row = cells(cut_line(rest), delimiter);
        // A row with fewer cells than the heading gives an empty cell here instead of an index
        // past its end.
        auto cell = [&](std::optional<std::size_t> col) { return col && *col < row.size() ? row[*col] : std::string_view{}; };
        // A filled path cell decides alone, so files of the same name in different folders are not
        // confused. The name column is asked only when the path column is missing or this row's
        // path is blank.
        if (path_col && !text::trim(cell(path_col)).empty()) {
            if (path_key(cell(path_col)) != relative_key) continue;
        } else if (!name_col || !names_media_file(strip_quotes(cell(name_col)), file_name)) {
            continue;
        }
        std::vector<FileHash> found;
        if (md5_col)
            if (auto v = parse_hex_digest(HashAlgorithm::Md5, strip_quotes(cell(md5_col)))) found.push_back({"md5", *v});
        if (sha_col)
            if (auto v = parse_hex_digest(HashAlgorithm::Sha256, strip_quotes(cell(sha_col)))) found.push_back({"sha256", *v});
        // The first matching row ends the search, even if its digests are missing or malformed and
        // the result is empty.
        return found;
    }
    return {};
}

std::optional<std::string> read_list_text(const fs::path& path) {
    // One byte past the cap tells a list that is too long.
    auto bytes = files::read_regular_file(path, kMaxListBytes + 1);
    if (!bytes || bytes->size() > kMaxListBytes) return std::nullopt;
    return utf8_lossy(*bytes);
}

std::vector<FileHash> hashes_for_media(const fs::path& media) {
    const std::string file_name = media.filename().string();
    // List texts are compared as UTF-8, so a file name that is not valid UTF-8 gets no hashes.
    if (file_name.empty() || !text::is_valid_utf8(file_name)) return {};
    const fs::path folder = media.parent_path();
    if (folder.empty()) return {};

    std::vector<FileHash> list;
    struct Side {
        HashAlgorithm algorithm;
        std::string_view words[2];
    };
    static constexpr Side sides[] = {{HashAlgorithm::Md5, {"md5", "MD5"}}, {HashAlgorithm::Sha256, {"sha256", "SHA256"}}};
    for (const auto& side : sides) {
        std::vector<fs::path> candidates;
        // For movie.mkv the order is movie.mkv.md5, movie.mkv.MD5, movie.md5, movie.MD5. The first
        // one that yields a value ends the search for that algorithm; an unreadable or unrelated
        // one only moves it on.
        for (auto w : side.words) candidates.push_back(folder / (file_name + "." + std::string(w)));
        for (auto w : side.words) candidates.push_back(fs::path(media).replace_extension(std::string(w)));
        for (const auto& candidate : candidates) {
            const auto text = read_list_text(candidate);
            if (!text) continue;
            if (auto value = parse_checksum_text(*text, side.algorithm, file_name, true)) {
                add_once(list, {std::string(algorithm_word(side.algorithm)), std::move(*value)});
                break;
            }
        }
    }

    fs::path dir = folder;
    // Each level needs its own relative path: for /m/a/b/x.mkv the lists in b are searched for
    // x.mkv, those in a for b/x.mkv and those in m for a/b/x.mkv.
    for (int level = 0; level < 3 && !dir.empty(); ++level) {
        std::error_code ec;
        fs::directory_iterator it(dir, ec);
        if (!ec)
            for (; it != fs::directory_iterator(); it.increment(ec)) {
                if (ec) break;
                const std::string lower = text::to_lower(it->path().filename().string());
                if (!lower.ends_with(".csv") || lower.find("hash") == std::string::npos) continue;
                const auto text = read_list_text(it->path());
                if (!text) continue;
                // Side files and nearer folders were added earlier and so win. Between two lists
                // in one folder the order of directory_iterator decides, which is unspecified.
                for (auto& h : parse_checksum_csv(*text, relative_below(media, dir), file_name)) add_once(list, std::move(h));
            }
        const fs::path parent = dir.parent_path();
        // The root is its own parent; without this stop it would be read again.
        if (parent == dir) break;
        dir = parent;
    }
    return list;
}

Result<std::vector<FileHash>> hashes_from_file(const fs::path& list, std::string_view file_name) {
    if (std::error_code ec; fs::is_directory(list, ec)) return fail(CatalogError::io_at(list, ErrorCause::io(EISDIR)));
    const std::string text = utf8_lossy(TRY(files::read_regular_file(list, kMaxListBytes)));

    const std::string ext = list.extension().string();
    if (equals_ignoring_ascii_case(ext, ".csv")) return parse_checksum_csv(text, file_name, file_name);
    // A lone digest is accepted only if the list is named after the whole file: for movie.mkv that
    // is movie.mkv.md5, while movie.md5 must name the file inside.
    const bool bare = equals_ignoring_ascii_case(list.stem().string(), file_name);
    std::vector<FileHash> found;
    if (auto v = parse_checksum_text(text, HashAlgorithm::Md5, file_name, bare)) found.push_back({"md5", *v});
    if (auto v = parse_checksum_text(text, HashAlgorithm::Sha256, file_name, bare)) found.push_back({"sha256", *v});
    return found;
}

} // namespace catalog_core::hashing
