#include "catalog_core/domain/validation/shared_ops.hpp"

#include <charconv>
#include <limits>
#include <system_error>

#include <nlohmann/json.hpp>

#include "catalog_core/search.hpp"
#include "catalog_core/text/unicode.hpp"

namespace catalog_core {

namespace {

bool passes(const Viewing& v, std::string_view date) {
    return v.watched_on && v.watched_on->size() == 10 && std::string_view(*v.watched_on) >= date;
}

void add_key(std::vector<std::string>& keys, std::string key) {
    if (!key.empty()) keys.push_back(std::move(key));
}

std::optional<std::uint64_t> unsigned_number(std::string_view s, numbered_files::Width width) {
    if (s.starts_with('+')) s.remove_prefix(1);
    if (s.empty()) return std::nullopt;
    for (char c : s)
        if (c < '0' || c > '9') return std::nullopt;
    std::uint64_t value = 0;
    auto r = std::from_chars(s.data(), s.data() + s.size(), value);
    if (r.ec != std::errc() || r.ptr != s.data() + s.size()) return std::nullopt;
    if (width == numbered_files::Width::u32 && value > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    return value;
}

} // namespace

bool has_viewing_since(const Work* work, const std::vector<Viewing>& planned, std::string_view date) {
    if (work)
        for (const auto& v : work->viewings)
            if (passes(v, date)) return true;
    for (const auto& v : planned)
        if (passes(v, date)) return true;
    return false;
}

std::vector<std::string> similar_title_keys(const Work& work) {
    std::optional<std::string_view> first_language;
    if (!work.original_languages.empty()) first_language = work.original_languages.front();
    std::vector<std::string> keys;
    add_key(keys, sort_title(work.original_title, first_language));
    for (const auto& t : work.titles) add_key(keys, sort_title(t.title, first_language));
    for (const auto& t : work.titles) add_key(keys, sort_title(t.title, t.language_code));
    return keys;
}

std::vector<std::string> import_title_keys(const Work& work) {
    std::vector<std::string> keys;
    add_key(keys, sort_title(work.original_title, std::nullopt));
    for (const auto& t : work.titles) add_key(keys, sort_title(t.title, std::nullopt));
    return keys;
}

Result<std::string> random_hex(std::size_t count) {
    std::string out;
    out.reserve(32 * count);
    for (std::size_t i = 0; i < count; ++i) out += TRY(Uuid::new_v4()).to_simple();
    return out;
}

namespace json_column {

std::vector<Uuid> string_list(std::string_view text) {
    auto value = nlohmann::json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
    if (!value.is_array()) return {};
    std::vector<Uuid> out;
    out.reserve(value.size());
    for (const auto& e : value) {
        if (!e.is_string()) return {};
        if (auto id = Uuid::try_parse(e.get_ref<const std::string&>())) out.push_back(*id);
    }
    return out;
}

} // namespace json_column

namespace numbered_files {

Result<std::vector<Entry>> list(const std::filesystem::path& folder, std::string_view prefix,
                                std::string_view suffix, Width width) {
    std::error_code ec;
    std::filesystem::directory_iterator it(folder, ec);
    if (ec) return fail(CatalogError::io_at(folder, ErrorCause::io(ec)));
    std::vector<Entry> out;
    for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        const std::string name = it->path().filename().string();
        if (!text::is_valid_utf8(name)) continue;
        if (name.size() <= prefix.size() + suffix.size()) continue;
        if (!name.starts_with(prefix) || !name.ends_with(suffix)) continue;
        const std::string_view middle =
            std::string_view(name).substr(prefix.size(), name.size() - prefix.size() - suffix.size());
        if (auto n = unsigned_number(middle, width)) out.push_back({*n, it->path()});
    }
    return out;
}

} // namespace numbered_files

} // namespace catalog_core
