/*
 * Reads, checks and writes the configuration stored in a library's folder. Reading goes through
 * load_file, which turns text into JSON and JSON into the record, with defaults for a missing
 * file. Writing goes through save, which overwrites, or update, which changes what is stored; both
 * hold a ConfigLock from before the read until the file is replaced, while load takes none.
 * Checking with validate or check_for_store is left to the caller: neither save nor update does
 * it. The debug_text functions only format the import settings.
 */
#include "catalog_core/db/library_config.hpp"

#include <algorithm>
#include <cerrno>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "catalog_core/db/settings_file.hpp"
#include "catalog_core/text/unicode.hpp"

namespace catalog_core {

namespace fs = std::filesystem;

namespace {

// The lock taken across a load, change and save of one library's config.json. flock on a file of
// its own: config.json itself is replaced by each save, so a lock on it would not hold. The lock
// belongs to the open file, so two threads of one process exclude each other as two processes do.
constexpr std::string_view kLockFileName = LibraryConfig::kLockFileName;

// Owns the descriptor of the lock file, and with it the lock. It can be moved so that acquire can
// hand it out in a Result; a moved-from object holds -1 and closes nothing.
class ConfigLock {
public:
    static Result<ConfigLock> acquire(const fs::path& folder) {
        const fs::path path = folder / kLockFileName;
        // O_NOFOLLOW makes the open fail when the name is a symbolic link. O_CLOEXEC keeps a
        // program started meanwhile from inheriting the descriptor and holding the lock on.
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
        if (fd < 0) return fail(CatalogError::io_at(path, ErrorCause::io(errno)));
        // Wrapped before the wait, so that the error return below closes the descriptor too.
        ConfigLock lock(fd);
        // LOCK_EX blocks until the current holder is done. A signal can interrupt the wait, which
        // is then taken up again.
        while (::flock(fd, LOCK_EX) != 0) {
            if (errno != EINTR) return fail(CatalogError::io_at(path, ErrorCause::io(errno)));
        }
        return lock;
    }
    ConfigLock(ConfigLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    ConfigLock(const ConfigLock&) = delete;
    ConfigLock& operator=(const ConfigLock&) = delete;
    ConfigLock& operator=(ConfigLock&&) = delete;
    ~ConfigLock() {
        if (fd_ >= 0) ::close(fd_); // closing the last descriptor releases the lock
    }

private:
    explicit ConfigLock(int fd) : fd_(fd) {}
    int fd_;
};

// nlohmann's messages begin with "[json.exception.parse_error.101] ".
std::string parser_message(std::string message) {
    // Text without that prefix, or without the closing "] ", passes unchanged.
    if (message.starts_with("[json.exception.")) {
        const auto end = message.find("] ");
        if (end != std::string::npos) message.erase(0, end + 2);
    }
    return message;
}

// A missing file is not an error and gives the defaults. Parse and record failures are both
// reported as invalid settings with the path, whereas a failed read passes its own error up.
Result<LibraryConfig> load_file(const fs::path& path) {
    const auto text = TRY(settings_file::read_utf8(path));
    if (!text) return LibraryConfig{};
    // One byte order mark is taken off by the reading; the JSON parser would take off a second one.
    if (text->starts_with(settings_file::kByteOrderMark))
        return fail(CatalogError::invalid_settings(
            path, ErrorCause::json("parse error at line 1, column 1: a byte order mark may only begin the file")));
    auto value = json::parse(*text);
    if (!value) return fail(CatalogError::invalid_settings(path, ErrorCause::json(parser_message(value.error().message))));
    auto config = LibraryConfig::from_value(std::move(*value));
    if (!config) return fail(CatalogError::invalid_settings(path, ErrorCause::json(config.error().message)));
    return std::move(*config);
}

// Drops without reporting, so that a bad tag does not keep the configuration from loading:
// ["en-US", "english", "en-US", "fr-FR"] becomes ["en-US", "fr-FR"], the first of equal tags
// keeping its place. An ill-formed language becomes unset.
void normalise(ImportConfig& config) {
    if (config.language && !is_language_tag(*config.language)) config.language.reset();
    std::vector<std::string> kept;
    for (auto& tag : config.title_languages)
        if (is_language_tag(tag) && std::find(kept.begin(), kept.end(), tag) == kept.end()) kept.push_back(std::move(tag));
    config.title_languages = std::move(kept);
}

// Index 2 and field "name" give "profiles[2].name", the path an issue is reported under.
std::string profile_path(std::size_t index, std::string_view field) {
    return "profiles[" + std::to_string(index) + "]." + std::string(field);
}

bool is_blank(std::string_view text) { return text::trim(text).empty(); }

} // namespace

bool is_language_tag(std::string_view t) {
    const auto lower = [](char c) { return c >= 'a' && c <= 'z'; };
    const auto upper = [](char c) { return c >= 'A' && c <= 'Z'; };
    // The length is tested first, which makes the five indexes valid for any input, the empty text
    // included. "en", "en_US" and "EN-us" are all refused.
    return t.size() == 5 && lower(t[0]) && lower(t[1]) && t[2] == '-' && upper(t[3]) && upper(t[4]);
}

// ---- validation ----

Issues ImportConfig::validate(const ImportConfig& config) {
    // Gathers every issue instead of stopping at the first. Language tags are not looked at here;
    // check_for_store does that.
    Issues issues;
    const auto add = [&](std::string path, IssueCode code) { issues.push_back(Issue::error(std::move(path), code)); };

    for (std::size_t i = 0; i < config.profiles.size(); ++i) {
        const ImportProfile& p = config.profiles[i];
        // Only the profiles before this one are compared, so of two equal ids the later one is
        // reported.
        const auto earlier = config.profiles.begin() + static_cast<std::ptrdiff_t>(i);
        // A blank id can never be told apart from another one: it counts as a repeat.
        if (is_blank(p.id) ||
            std::any_of(config.profiles.begin(), earlier, [&](const ImportProfile& o) { return o.id == p.id; }))
            add(profile_path(i, "id"), IssueCode::Duplicate);
        if (is_blank(p.name)) add(profile_path(i, "name"), IssueCode::Required);

        // A repeat hides the count check: sources {a, a} are reported as Duplicate alone, {a} or
        // an empty list as OutOfRange.
        bool repeated = false;
        for (std::size_t s = 1; s < p.sources.size() && !repeated; ++s)
            repeated = std::find(p.sources.begin(), p.sources.begin() + static_cast<std::ptrdiff_t>(s), p.sources[s]) !=
                       p.sources.begin() + static_cast<std::ptrdiff_t>(s);
        if (repeated) add(profile_path(i, "sources"), IssueCode::Duplicate);
        else if (p.sources.size() < 2) add(profile_path(i, "sources"), IssueCode::OutOfRange);

        // One entry can raise both issues: a field already taken by an earlier entry, and a source
        // the profile does not list.
        for (std::size_t k = 0; k < p.firsts.size(); ++k) {
            const FieldFirst& f = p.firsts[k];
            const std::string at = "firsts[" + std::to_string(k) + "].";
            const auto before = p.firsts.begin() + static_cast<std::ptrdiff_t>(k);
            // Identifiers are gathered from every source, so they cannot take one first.
            if (f.field == ImportField::ExternalIds ||
                std::any_of(p.firsts.begin(), before, [&](const FieldFirst& o) { return o.field == f.field; }))
                add(profile_path(i, at + "field"), IssueCode::Duplicate);
            if (std::find(p.sources.begin(), p.sources.end(), f.source) == p.sources.end())
                add(profile_path(i, at + "source"), IssueCode::UnknownReference);
        }
    }

    // Sites are compared after trimming, so "a" and " a " are the same one, and the later is
    // reported.
    std::vector<std::string_view> sites;
    for (std::size_t i = 0; i < config.links.size(); ++i) {
        const std::string_view site = text::trim(config.links[i].site);
        const std::string path = "links[" + std::to_string(i) + "].site";
        if (site.empty()) add(path, IssueCode::Required);
        else if (std::find(sites.begin(), sites.end(), site) != sites.end()) add(path, IssueCode::Duplicate);
        sites.push_back(site);
    }
    return issues;
}

// Tags are refused here, where from_value drops them. A tag failure returns alone, so the issues
// of validate show up only once all tags are well formed.
Result<void> ImportConfig::check_for_store(const ImportConfig& config) {
    const bool tags_ok = (!config.language || is_language_tag(*config.language)) &&
                         std::all_of(config.title_languages.begin(), config.title_languages.end(),
                                     [](const std::string& t) { return is_language_tag(t); });
    if (!tags_ok) return fail(CatalogError::validation({Issue::error("import", IssueCode::InvalidFormat)}));
    return validation::into_result(validate(config));
}

// ---- JSON and the file ----

json::ReadResult<LibraryConfig> LibraryConfig::from_value(nlohmann::json value) {
    // When both keys are present the block is skipped and "import" wins.
    if (value.is_object() && !value.contains("import") && value.contains("tmdb")) {
        value["import"] = std::move(value["tmdb"]);
        value.erase("tmdb");
    }
    auto config = TRY(json::read<LibraryConfig>(value, json::ReadMode::Argument));
    normalise(config.import);
    return config;
}

std::string LibraryConfig::to_file_text() const { return json::to_pretty(*this); }

Result<LibraryConfig> LibraryConfig::load(const fs::path& folder) { return load_file(folder / kFileName); }

Result<void> LibraryConfig::save(const fs::path& folder, const LibraryConfig& config) {
    auto lock = TRY(ConfigLock::acquire(folder));
    const fs::path path = folder / kFileName;
    // The current content is tested, not merged: if it cannot be loaded it is set aside first, and
    // a failure to do so ends the save before anything is written over it.
    if (auto current = load_file(path); !current) TRY(settings_file::set_aside_damaged(path, current.error()));
    return settings_file::replace(path, config.to_file_text());
}

// Unlike save, this stops with the error when the current file cannot be loaded. The change runs
// with the lock held and must not call save or update for the same folder: that would open the
// lock file a second time and wait for ever on the lock held here.
Result<LibraryConfig> LibraryConfig::update(const fs::path& folder, const std::function<Result<void>(LibraryConfig&)>& change) {
    auto lock = TRY(ConfigLock::acquire(folder));
    auto config = TRY(load_file(folder / kFileName));
    TRY(change(config));
    TRY(settings_file::replace(folder / kFileName, config.to_file_text()));
    return config;
}

namespace {

// Touches only an ASCII lower-case first letter: "both" becomes "Both", and empty text stays
// empty.
std::string capitalised(std::string_view name) {
    std::string s(name);
    if (!s.empty() && s[0] >= 'a' && s[0] <= 'z') s[0] = static_cast<char>(s[0] - 'a' + 'A');
    return s;
}

template <class T, class F>
std::string debug_list(const std::vector<T>& items, F&& one) {
    std::string s = "[";
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i) s += ", ";
        s += one(items[i]);
    }
    return s + "]";
}

std::string debug_texts(const std::vector<std::string>& texts) {
    return debug_list(texts, [](const std::string& t) { return debug_quote(t); });
}

std::string debug_bool(bool b) { return b ? "true" : "false"; }

} // namespace

std::string debug_text(ImportField field) { return capitalised(enum_text(field)); }
std::string debug_text(ProfileKind kind) { return capitalised(enum_text(kind)); }

std::string debug_text(const FieldFirst& first) {
    return "FieldFirst { field: " + debug_text(first.field) + ", source: " + debug_quote(first.source) + " }";
}

std::string debug_text(const ImportProfile& p) {
    return "ImportProfile { id: " + debug_quote(p.id) + ", name: " + debug_quote(p.name) + ", kind: " + debug_text(p.kind) +
           ", sources: " + debug_texts(p.sources) +
           ", firsts: " + debug_list(p.firsts, [](const FieldFirst& f) { return debug_text(f); }) + " }";
}

std::string debug_text(const LinkSite& link) {
    return "LinkSite { site: " + debug_quote(link.site) + ", complete: " + debug_bool(link.complete) + " }";
}

std::string debug_text(const ImportConfig& c) {
    // Some(...) and None keep a set value apart from an unset one: a cast_limit of 10 reads
    // Some(10), no limit reads None.
    const std::string language = c.language ? "Some(" + debug_quote(*c.language) + ")" : "None";
    const std::string cast_limit = c.cast_limit ? "Some(" + std::to_string(*c.cast_limit) + ")" : "None";
    return "ImportConfig { language: " + language + ", title_languages: " + debug_texts(c.title_languages) +
           ", cast_limit: " + cast_limit +
           ", profiles: " + debug_list(c.profiles, [](const ImportProfile& p) { return debug_text(p); }) +
           ", links: " + debug_list(c.links, [](const LinkSite& l) { return debug_text(l); }) +
           ", complete_links: " + debug_bool(c.complete_links) + " }";
}

} // namespace catalog_core
