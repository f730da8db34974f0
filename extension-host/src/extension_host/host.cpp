/*
 * Loads WebAssembly extensions, keeps them in a registry and runs their exports. load registers
 * the built-ins first, then what it finds in the extensions folder; a call then looks up the
 * extension by id, starts its instance on first use and keeps it in a slot for later calls.
 * Settings and secrets are read when an instance starts, so replacing them also empties the slot.
 * The instance mutex lets one call at a time into an extension, while the registry lock is held
 * only for lookup, listing and registration. Text that may quote a secret is masked before it
 * reaches a log or an error.
 */
#include "extension_host/host.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <spdlog/spdlog.h>

#include "catalog_core/text/unicode.hpp"
#include "extension_host/package.hpp"
#include "extension.wasm.h"
#include "wikidata_manifest.h"

namespace extension_host {

namespace fs = std::filesystem;

namespace {

// Copies the bytes as they are, with no check of the encoding; load_folder tests for UTF-8
// afterwards.
std::string text_of(const Bytes& b) { return std::string(b.begin(), b.end()); }

// Nine bytes in UTF-8, three for each bullet, so masking a four-byte value makes the text five
// bytes longer.
constexpr std::string_view kMask = "•••";
// Shorter values are left: a key "k" would otherwise eat every k of the text.
constexpr std::size_t kMaskedMinimum = 4;

// Every occurrence of each value, longest first so that a key inside another is not half shown.
std::string mask_values(std::string text, std::vector<std::string> values) {
    // With "abcd" tried before "abcdefgh", the text "abcdefgh" would become "•••efgh" and the
    // longer value would no longer be found.
    std::sort(values.begin(), values.end(), [](const auto& a, const auto& b) { return a.size() > b.size(); });
    for (const auto& v : values) {
        // This also drops empty values, which find would match at every position, so the loop
        // below would not end.
        if (v.size() < kMaskedMinimum) continue;
        // The search resumes after the inserted mask, so the mask itself is not scanned again for
        // the same value.
        for (std::size_t at = text.find(v); at != std::string::npos; at = text.find(v, at + kMask.size()))
            text.replace(at, v.size(), kMask);
    }
    return text;
}

} // namespace

// Masks before it cuts: a cut made first could leave half a value, which no longer matches the
// whole one. The result may run a few bytes past cap, because a mask at the end is kept whole and
// a short tail may be replaced by a longer mask.
std::string mask_and_cut(std::string_view text, std::vector<std::string> values, std::size_t cap) {
    std::size_t longest = 0;
    for (const auto& v : values) longest = std::max(longest, v.size());
    // The window reaches the longest value's length past the cap, so a value that begins before
    // the cap lies wholly inside it and can be recognised.
    std::string out = mask_values(std::string(text.substr(0, cap + longest)), values);
    if (out.size() <= cap) return out;
    // Never through a mask: one that spans the cut is kept whole.
    std::size_t cut = cap;
    // With a cap of 10 and a mask at byte 7, the mask fills bytes 7 to 15, so the cut moves from
    // 10 to 16.
    for (std::size_t at = out.find(kMask); at != std::string::npos && at < cap; at = out.find(kMask, at + 1))
        if (at + kMask.size() > cap) cut = at + kMask.size();
    out.resize(cut);
    // What is left at the end may be the first bytes of a secret the cut went through.
    std::size_t hidden = 0;
    for (const auto& v : values) {
        if (v.size() < kMaskedMinimum) continue;
        // Starts one byte below the full length, since whole values are already masked, and stops
        // at the longest tail found so far, so the longest match over the values wins. For the
        // value "secret12" and a text ending in "secr", hidden becomes 4. A single matching byte
        // is enough, so ordinary text ending in a value's first letter loses that letter too.
        for (std::size_t k = std::min(v.size() - 1, out.size()); k > hidden; --k)
            if (std::string_view(out).ends_with(std::string_view(v).substr(0, k))) {
                hidden = k;
                break;
            }
    }
    if (hidden > 0) out.replace(out.size() - hidden, hidden, kMask);
    return out;
}

namespace {

// A file of an installed extension, refused past `limit` bytes like its package entry; never
// through a link, never anything but a regular file.
ExtResult<Bytes> read_file(const fs::path& path, std::size_t limit) {
    // O_NOFOLLOW refuses a link as the last part of the path, and O_NONBLOCK keeps the open from
    // waiting for a writer when the path is a FIFO.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0 && errno == ELOOP) return fail(ExtensionError::package(path.filename().string() + " is a link"));
    if (fd < 0) return fail(ExtensionError::package(std::strerror(errno)));
    struct stat st {};
    // Asks about the open descriptor, not the path, so the file checked is the very one read
    // below. A directory can be opened read-only as well and is turned away here.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return fail(ExtensionError::package(path.filename().string() + " is not a regular file"));
    }
    Bytes out;
    std::uint8_t chunk[65536];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            // close may change errno, so it is saved first.
            const int err = errno;
            ::close(fd);
            return fail(ExtensionError::package(std::strerror(err)));
        }
        if (n == 0) break;
        out.insert(out.end(), chunk, chunk + n);
        // Checked after each chunk, so a huge file is given up at most one chunk past the limit
        // and is not read to its end. A file of exactly limit bytes passes.
        if (out.size() > limit) {
            ::close(fd);
            return fail(ExtensionError::package(path.filename().string() + " is too large"));
        }
    }
    ::close(fd);
    return out;
}

}  // namespace

std::span<const BuiltInPackage> built_in_packages() {
    // Built on the first call and kept until the program ends, so the returned span stays valid.
    // The entries only view the embedded arrays; the copy of the module is made in
    // register_built_in.
    static const std::vector<BuiltInPackage> table = {
        {std::string_view(reinterpret_cast<const char*>(wikidata_manifest_json), wikidata_manifest_json_len),
         std::span<const std::uint8_t>(extension_wasm, extension_wasm_len)},
    };
    return table;
}

void log_to_spdlog(const LogEvent& event) {
    // The target is just this prefix: the line goes to spdlog's default logger.
    std::string line = "[extension_host] " + event.message;
    for (const auto& [name, value] : event.fields) line += " " + name + "=" + quoted_form(value);
    switch (event.level) {
    // The line is passed as an argument and not as the format, so braces in an extension's text
    // are not read as placeholders.
    case LogLevel::Debug: spdlog::debug("{}", line); break;
    case LogLevel::Info: spdlog::info("{}", line); break;
    case LogLevel::Warning: spdlog::warn("{}", line); break;
    case LogLevel::Error: spdlog::error("{}", line); break;
    }
}

// ---- Extension ----

Extension::Extension(Manifest manifest, bool built_in, Bytes wasm, std::optional<fs::path> dir,
                     PluginConfig plugin_config, TextMap settings, std::optional<std::string> logo)
    : manifest_(std::move(manifest)),
      built_in_(built_in),
      wasm_(std::move(wasm)),
      dir_(std::move(dir)),
      plugin_config_(std::move(plugin_config)),
      logo_(std::move(logo)),
      settings_(std::move(settings)) {
    // Storage needs both a folder and the manifest's request for it, so an extension registered
    // without a folder has none, whatever its manifest says.
    if (dir_ && manifest_.storage) storage_ = std::make_shared<ExtensionStorage>(*dir_ / "data" / "storage.db", false);
}

TextMap Extension::settings_values() const {
    // Returns a copy made under the lock, so the caller can read it while set_settings replaces
    // the map.
    std::lock_guard lock(settings_mutex_);
    return settings_;
}

std::optional<std::string> Extension::problem() const {
    std::lock_guard lock(problem_mutex_);
    return problem_;
}

std::shared_ptr<ExtensionStorage> Extension::storage() const {
    // The shared pointer keeps the storage alive for a caller after the lock is released.
    std::lock_guard lock(storage_mutex_);
    return storage_;
}

// Builds the view shown to users from the manifest, the stored settings and the last known
// problem. It takes the extension's locks one after another, never the instance mutex, so it does
// not wait for a running call.
ExtensionInfo Extension::info(std::string_view language) const {
    using manifest::english_text;
    const TextMap settings = settings_values();
    std::vector<std::string> secret_keys;
    {
        std::lock_guard lock(secrets_mutex_);
        // Only the keys are copied: a secret's value never enters the view, just whether one is
        // stored.
        for (const auto& [k, v] : secrets_) secret_keys.push_back(k);
    }
    ExtensionInfo info;
    info.id = manifest_.id;
    info.name = manifest_.name;
    info.version = manifest_.version;
    info.description = manifest::description_text(manifest_, language);
    info.notice = english_text(manifest_.notice, language);
    info.hosts = manifest_.hosts;
    info.built_in = built_in_;
    info.problem = problem();
    info.storage = manifest_.storage;
    info.prepares = manifest::provides(manifest_, "prepare");
    info.logo = logo_;
    for (const auto& s : manifest_.settings) {
        SettingView v;
        v.key = s.key;
        v.kind = s.kind;
        v.label = english_text(s.label, language);
        v.hint = english_text(s.hint, language);
        v.link = s.link;
        v.optional = s.optional;
        // Looks among the secrets alone; a stored folder or choice is reported through value
        // instead.
        v.is_set = std::find(secret_keys.begin(), secret_keys.end(), s.key) != secret_keys.end();
        const auto stored = settings.find(s.key);
        switch (s.kind) {
        case SettingKind::Folder:
            if (stored != settings.end()) v.value = stored->second;
            break;
        case SettingKind::Choice:
            for (const auto& o : s.options) v.options.push_back({o.value, english_text(o.label, language)});
            // A stored choice that is no longer offered is shown as the default. With options a
            // and b, default a and stored c, the view says a, while module_spec still passes c to
            // the module.
            if (stored != settings.end() &&
                std::any_of(s.options.begin(), s.options.end(), [&](const ChoiceOption& o) { return o.value == stored->second; }))
                v.value = stored->second;
            else v.value = s.default_value;
            break;
        case SettingKind::Secret: break;
        }
        info.settings.push_back(std::move(v));
    }
    if (manifest::is_source(manifest_)) {
        // Relies on is_source having confirmed that the manifest has a source section.
        const SourceSpec& src = *manifest_.source;
        // The braces fill SourceView by position, so this order must follow the struct's
        // declaration. The three patterns have the same type there, so swapping two of them would
        // still compile.
        info.source = SourceView{src.name,         english_text(src.search_hint, language),
                                 src.id_pattern,   src.link_pattern,
                                 src.series_link_pattern, src.providers,
                                 src.tracked,      english_text(src.attribution, language),
                                 src.attribution_link};
    }
    return info;
}

// Gathers all that an instance is started with. A null prepare means an ordinary call; otherwise
// the instance gets more memory, no time limit here, and the preparation's own storage and
// progress sink.
ModuleSpec Extension::module_spec(const PrepareContext* prepare) const {
    ModuleSpec spec;
    spec.module = wasm_;
    spec.allowed_hosts = manifest_.hosts;
    // Later entries overwrite earlier ones with the same key: the host's configuration comes
    // first, then secrets, then choices, and last a built-in's own configuration, which therefore
    // wins.
    for (const auto& [k, v] : plugin_config_) spec.configuration.insert_or_assign(k, v);
    {
        std::lock_guard lock(secrets_mutex_);
        for (const auto& [k, v] : secrets_) spec.configuration.insert_or_assign(manifest::config_key(k), v);
    }
    {
        std::lock_guard lock(settings_mutex_);
        for (const auto& s : manifest_.settings) {
            if (s.kind != SettingKind::Choice) continue;
            // Taken as stored, even when no longer one of the options.
            if (auto it = settings_.find(s.key); it != settings_.end())
                spec.configuration.insert_or_assign(manifest::config_key(s.key), it->second);
            else if (s.default_value)
                spec.configuration.insert_or_assign(manifest::config_key(s.key), *s.default_value);
        }
    }
    // A WebAssembly page is 64 KiB, so 4096 pages make 256 MiB and 16384 make 1 GiB.
    spec.page_limit = prepare ? kPreparationPageLimit : kPageLimit;
    if (!prepare) spec.time_limit = kCallTimeLimit;
    {
        std::lock_guard lock(settings_mutex_);
        for (const auto& s : manifest_.settings) {
            if (s.kind != SettingKind::Folder) continue;
            auto it = settings_.find(s.key);
            if (it == settings_.end()) continue;
            std::error_code ec;
            // At most one folder is mounted. The first folder setting with a stored value decides,
            // and if that path is not a directory nothing is mounted and later settings are not
            // tried.
            if (fs::is_directory(it->second, ec)) spec.read_only_mount = it->second;
            break;
        }
    }
    // The built-in extension runs without the system interface, so without any folder.
    spec.wasi = !built_in_;
    if (!spec.wasi) spec.read_only_mount.reset();
    for (const auto& [k, v] : built_in_config_) spec.configuration.insert_or_assign(k, v);
    if (trusted_ca_file_) spec.trusted_ca_file = trusted_ca_file_;
    spec.host_functions = prepare ? host_functions(prepare->storage, prepare->progress) : host_functions(storage(), {});
    std::vector<std::string> hidden;
    {
        std::lock_guard lock(secrets_mutex_);
        // Copied once for the life of the instance. A kept instance would go on masking the old
        // values after a change, one more reason why replace_map drops it.
        for (const auto& [k, v] : secrets_) hidden.push_back(v);
    }
    // A plug-in may echo a key in its log, its errors or its addresses, and a server in its
    // answers: the runtime masks those parts, never its own wording.
    spec.mask = [hidden, pending = pending_](std::string text) {
        std::vector<std::string> values = hidden;
        {
            std::lock_guard lock(pending->mutex);
            values.insert(values.end(), pending->values.begin(), pending->values.end());
        }
        return mask_values(std::move(text), std::move(values));
    };
    spec.mask_cut = [hidden, pending = pending_](std::string_view text, std::size_t cap) {
        std::vector<std::string> values = hidden;
        {
            std::lock_guard lock(pending->mutex);
            values.insert(values.end(), pending->values.begin(), pending->values.end());
        }
        return mask_and_cut(text, std::move(values), cap);
    };
    // An extension's own log lines go straight to spdlog and not through the sink given to load.
    spec.log = [id = manifest_.id](LogLevel level, std::string_view text) {
        log_to_spdlog({level, "extension log", {{"id", id}, {"text", std::string(text)}}});
    };
    return spec;
}

Outcome<std::unique_ptr<Instance>> Extension::start(const PrepareContext* prepare) const {
    return start(prepare, CancelHandle{});
}

Outcome<std::unique_ptr<Instance>> Extension::start(const PrepareContext* prepare, CancelHandle cancel) const {
    // The specification is built anew for each start, so it holds the settings and secrets stored
    // at that moment.
    auto made = Instance::create(module_spec(prepare), std::move(cancel));
    if (!made) return tl::unexpected("the module does not start: " + made.error());
    return std::move(*made);
}

// For text produced outside the runtime, such as the reader's errors in read_answer. The secrets
// are copied under the lock and the masking runs after it is released.
std::string Extension::masked(std::string text, const std::vector<std::string>& more) const {
    std::vector<std::string> values = more;
    {
        std::lock_guard lock(secrets_mutex_);
        for (const auto& [k, v] : secrets_) values.push_back(v);
    }
    return mask_values(std::move(text), values);
}

// ---- ExtensionHost ----

ExtensionHost::ExtensionHost(std::optional<fs::path> dir, PluginConfig config, LogSink log)
    : plugin_config_(std::move(config)), extensions_dir_(std::move(dir)), log_(std::move(log)) {}

void ExtensionHost::log(LogLevel level, std::string message,
                        std::vector<std::pair<std::string, std::string>> fields) const {
    // An empty sink turns the host's own messages off.
    if (log_) log_({level, std::move(message), std::move(fields)});
}

std::unique_ptr<ExtensionHost> ExtensionHost::load(std::optional<fs::path> extensions_dir, PluginConfig plugin_config,
                                                   std::span<const BuiltInPackage> built_ins, LogSink log) {
    // The constructor is private, so make_unique cannot be used here.
    std::unique_ptr<ExtensionHost> host(new ExtensionHost(std::move(extensions_dir), std::move(plugin_config), std::move(log)));
    for (const auto& b : built_ins) {
        // Built-ins take their ids first, so an installed folder with the same id is refused later
        // as already loaded. A built-in that fails is logged and the others still load.
        auto r = host->register_built_in(b);
        if (!r) host->log(LogLevel::Error, "could not load a built-in extension", {{"error", r.error().message()}});
    }
    if (!host->extensions_dir_) return host;
    std::error_code ec;
    fs::directory_iterator it(*host->extensions_dir_, ec);
    // A folder that is missing or cannot be read leaves a host with just the built-ins.
    if (ec) return host;
    // The order of the entries is unspecified, so when two folders carry the same id, which one
    // gets registered is not fixed.
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) break;
        std::error_code dir_ec;
        if (!it->is_directory(dir_ec) || dir_ec) continue;
        const fs::path folder = it->path();
        // Errors from loading and from registering arrive in the same result, and either one skips
        // this folder only.
        auto r = host->load_folder(folder).and_then(
            [&](std::shared_ptr<Extension> e) { return host->register_extension(std::move(e)); });
        if (!r)
            host->log(LogLevel::Warning, "extension not loaded", {{"path", folder.string()}, {"error", r.error().message()}});
    }
    return host;
}

ExtResult<std::shared_ptr<Extension>> ExtensionHost::load_folder(const fs::path& dir) const {
    // Must come before any file is read: an interrupted installation may have renamed only some of
    // its files, and reading then would mix two versions.
    TRY(finish_pending_install(dir));
    const Bytes manifest_bytes = TRY(read_file(dir / "manifest.json", package::kManifestLimit));
    const std::string manifest_text = text_of(manifest_bytes);
    if (!catalog_core::text::is_valid_utf8(manifest_text))
        return fail(ExtensionError::package("the manifest is not text"));
    Manifest m = TRY(package::parse_manifest(manifest_text));
    // A module replaced by a link or a special file is listed with that, so that it can be replaced.
    auto module = read_file(dir / "extension.wasm", package::kWasmLimit);
    std::error_code ec;
    // Only a module that is absent fails the load. symlink_status does not follow links, so a
    // dangling link still counts as present and goes on to be listed with its problem.
    if (!module && !fs::exists(fs::symlink_status(dir / "extension.wasm", ec))) return fail(std::move(module).error());
    Bytes wasm = module ? std::move(*module) : Bytes{};
    std::optional<std::string> logo;
    // The SVG is preferred; the PNG is tried only when the SVG cannot be read.
    for (std::string_view name : {"logo.svg", "logo.png"}) {
        auto bytes = read_file(dir / name, package::kLogoLimit);
        if (!bytes) continue;  // a missing or unreadable logo is no error
        logo = package::logo_data_uri(name, *bytes);
        break;
    }
    // A module that cannot start is still listed, with its problem, so that it can be replaced.
    auto checked = module ? check_module(wasm, kPreparationPageLimit) : Outcome<void>(tl::unexpected(module.error().text));
    auto e = std::make_shared<Extension>(std::move(m), false, std::move(wasm), dir, plugin_config_, TextMap{}, std::move(logo));
    if (!checked) {
        const std::string problem = "the module does not start: " + checked.error();
        // Written without the mutexes, since no other thread can see the extension before it is
        // registered.
        e->problem_ = problem;
        // With the failure already in the slot, call_export answers with this text and does not
        // try to start the module.
        e->instance_ = Extension::FailedStart{problem};
        log(LogLevel::Warning, "extension unavailable", {{"id", e->manifest().id}, {"problem", problem}});
    }
    return e;
}

ExtResult<void> ExtensionHost::register_package(std::string_view manifest, Bytes module, bool built_in) {
    Manifest m = TRY(package::parse_manifest(manifest));
    return register_extension(
        std::make_shared<Extension>(std::move(m), built_in, std::move(module), std::nullopt, plugin_config_, TextMap{}, std::nullopt));
}

ExtResult<void> ExtensionHost::register_built_in(const BuiltInPackage& package) {
    Manifest m = TRY(package::parse_manifest(package.manifest));
    auto e = std::make_shared<Extension>(std::move(m), true, Bytes(package.module.begin(), package.module.end()),
                                         std::nullopt, plugin_config_, TextMap{}, std::nullopt);
    // These two fields have no mutex, so they must be set before register_extension makes the
    // extension visible to other threads.
    e->built_in_config_ = package.configuration;
    e->trusted_ca_file_ = package.trusted_ca_file;
    return register_extension(std::move(e));
}

ExtResult<void> ExtensionHost::register_extension(std::shared_ptr<Extension> extension) {
    // Held over both the search and the insertion, so two registrations of the same id cannot both
    // pass the check.
    std::unique_lock lock(mutex_);
    for (const auto& e : extensions_)
        if (e->manifest().id == extension->manifest().id)
            return fail(ExtensionError::unusable("an extension " + quoted_form(extension->manifest().id) + " is already loaded"));
    extensions_.push_back(std::move(extension));
    return {};
}

// The caller gets a share of the extension, so it can go on using it without the registry lock,
// and a long call does not hold up list or a registration.
ExtResult<std::shared_ptr<Extension>> ExtensionHost::find(std::string_view id) const {
    std::shared_lock lock(mutex_);
    for (const auto& e : extensions_)
        if (e->manifest().id == id) return e;
    return fail(ExtensionError::not_found(id));
}

std::vector<ExtensionInfo> ExtensionHost::list(std::string_view language) const {
    std::shared_lock lock(mutex_);
    std::vector<ExtensionInfo> out;
    out.reserve(extensions_.size());
    for (const auto& e : extensions_) out.push_back(e->info(language));
    return out;
}

// Replaces one of the extension's maps, then empties its slot so that the next call starts afresh
// with the new values (waiting for a running call first).
ExtResult<void> ExtensionHost::replace_map(std::string_view id, std::mutex Extension::*mutex, TextMap Extension::*map,
                                           TextMap values) {
    auto e = TRY(find(id));
    {
        // Released before the instance mutex is taken. A starting call holds the instance mutex
        // and then locks this one, so holding both here in the opposite order could deadlock.
        std::lock_guard lock((*e).*mutex);
        (*e).*map = std::move(values);
    }
    std::lock_guard lock(e->instance_mutex_);
    // Done after the map is replaced: in the other order, a call in between could start with the
    // old values and be kept. It clears a FailedStart too, so new settings give the module another
    // try; problem_ keeps its old text until that next start.
    e->instance_ = std::monostate{};
    return {};
}

ExtResult<void> ExtensionHost::set_settings(std::string_view id, TextMap settings) {
    return replace_map(id, &Extension::settings_mutex_, &Extension::settings_, std::move(settings));
}

ExtResult<void> ExtensionHost::set_secrets(std::string_view id, TextMap secrets) {
    return replace_map(id, &Extension::secrets_mutex_, &Extension::secrets_, std::move(secrets));
}

ExtResult<std::optional<Bytes>> ExtensionHost::call_export(std::string_view id, std::string_view export_name,
                                                           const Bytes& request) {
    return call_export(id, export_name, request, {});
}

// Answers in three ways: an empty optional when the manifest does not provide the export, an error
// when the module cannot start or the call fails, and otherwise the raw output bytes.
ExtResult<std::optional<Bytes>> ExtensionHost::call_export(std::string_view id, std::string_view export_name,
                                                           const Bytes& request,
                                                           const std::vector<std::string>& pending_secrets) {
    auto e = TRY(find(id));
    if (!manifest::provides(e->manifest(), export_name)) return std::optional<Bytes>();
    // Held to the end of the call, so calls to one extension run one after another, while other
    // extensions are not held up.
    std::lock_guard lock(e->instance_mutex_);
    if (std::holds_alternative<std::monostate>(e->instance_)) {
        auto started = e->start();
        {
            std::lock_guard p(e->problem_mutex_);
            if (started) e->problem_.reset();
            else e->problem_ = started.error();
        }
        if (started) {
            e->instance_ = std::move(*started);
        } else {
            log(LogLevel::Warning, "extension unavailable", {{"id", e->manifest().id}, {"problem", started.error()}});
            // A failed start is remembered and not repeated on each call; it stays until
            // replace_map empties the slot.
            e->instance_ = Extension::FailedStart{started.error()};
        }
    }
    if (auto* failed = std::get_if<Extension::FailedStart>(&e->instance_))
        return fail(ExtensionError::unusable(failed->text));
    // The slot is neither empty nor failed at this point, so get cannot throw.
    auto& instance = *std::get<std::unique_ptr<Instance>>(e->instance_);
    {
        std::lock_guard p(e->pending_->mutex);
        // The lock covers just this assignment: the mask functions take the same mutex while the
        // call runs and would block if it were still held.
        e->pending_->values = pending_secrets;
    }
    auto out = instance.call(export_name, request);
    {
        std::lock_guard p(e->pending_->mutex);
        // Cleared before the result is examined, so a failed call does not leave its keys behind
        // for the next one.
        e->pending_->values.clear();
    }
    if (!out) return fail(ExtensionError::failed(out.error()));
    return std::optional<Bytes>(std::move(*out));
}

namespace {

// The reader's text may quote the answer: it is masked as the plug-in's own.
template <class T>
ExtResult<T> read_answer(const ExtensionHost& host, std::string_view id, const Bytes& bytes) {
    auto r = protocol::read<T>(bytes);
    if (!r) {
        std::string why = std::move(r).error();
        if (auto e = host.find(id)) why = (*e)->masked(std::move(why));
        // The fixed wording is added after masking, so a secret that happens to match part of it
        // cannot blot it out.
        return fail(ExtensionError::failed(std::string(protocol::kUnexpectedAnswer) + why));
    }
    return std::move(*r);
}

}  // namespace

// The calls whose export is missing answer NotProvided.
#define RVH_PROVIDED_OR_FAIL(result, name)                                                  \
    ({                                                                                      \
        auto rvh_out_ = TRY(result);                                                        \
        if (!rvh_out_) return fail(ExtensionError::not_provided(name));                     \
        std::move(*rvh_out_);                                                               \
    })

ExtResult<std::vector<SearchHit>> ExtensionHost::call_search(std::string_view id, const SearchRequest& request) {
    // The macro leaves this method early when the call fails, or with NotProvided when the
    // optional is empty; past this line the bytes are a real answer.
    Bytes out = RVH_PROVIDED_OR_FAIL(call_export(id, "search", protocol::write(request)), "search");
    return read_answer<std::vector<SearchHit>>(*this, id, out);
}

ExtResult<WorkDetails> ExtensionHost::call_details(std::string_view id, const DetailsRequest& request) {
    Bytes out = RVH_PROVIDED_OR_FAIL(call_export(id, "details", protocol::write(request)), "details");
    return read_answer<WorkDetails>(*this, id, out);
}

ExtResult<Bytes> ExtensionHost::call_image(std::string_view id, const ImageRequest& request) {
    // The image bytes are returned as they came, with no protocol reading.
    return RVH_PROVIDED_OR_FAIL(call_export(id, "image", protocol::write(request)), "image");
}

ExtResult<std::vector<Link>> ExtensionHost::call_links(std::string_view id, const LinksRequest& request) {
    Bytes out = RVH_PROVIDED_OR_FAIL(call_export(id, "links", protocol::write(request)), "links");
    auto answer = TRY(read_answer<LinksResponse>(*this, id, out));
    return std::move(answer.ids);
}

ExtResult<Status> ExtensionHost::call_status(std::string_view id) {
    // This export takes no request, so it is sent the JSON text null.
    Bytes out = RVH_PROVIDED_OR_FAIL(call_export(id, "status", Bytes{'n', 'u', 'l', 'l'}), "status");
    return read_answer<Status>(*this, id, out);
}

#undef RVH_PROVIDED_OR_FAIL

ExtResult<std::optional<std::string>> ExtensionHost::call_find(std::string_view id, const FindRequest& request) {
    auto out = TRY(call_export(id, "find", protocol::write(request)));
    // Unlike in call_search, a missing export is no error here: it reads as nothing found.
    if (!out) return std::optional<std::string>();
    auto answer = TRY(read_answer<FindResponse>(*this, id, *out));
    // An id made only of whitespace counts as nothing found; any other is returned untrimmed.
    if (!answer.id || catalog_core::text::trim(*answer.id).empty()) return std::optional<std::string>();
    return answer.id;
}

ExtResult<void> ExtensionHost::call_check(std::string_view id, const CheckRequest& request) {
    // The submitted key is in the request only: it is masked in the failure text as well.
    std::vector<std::string> submitted;
    // An unknown id is not reported here, because call_export looks it up again and returns the
    // error.
    if (auto e = find(id)) {
        for (const auto& s : (*e)->manifest().settings)
            if (s.kind == SettingKind::Secret)
                if (auto it = request.settings.find(s.key); it != request.settings.end()) submitted.push_back(it->second);
    }
    // Only a failure matters: an extension without this export gives an empty optional, which is
    // dropped, so its check succeeds.
    TRY(call_export(id, "check", protocol::write(request), submitted));  // the output is not read
    return {};
}

}  // namespace extension_host
