/*
 * Wraps one installed extension as a catalogue source: catalogue requests are translated into
 * extension host calls, and the answers back into catalogue types. A source is made by `open`,
 * which fixes the description, interface language and host that the later calls share. Search,
 * details, image and find each make one host call and turn its error into a catalogue error. Image
 * addresses in search hits and details pass through `allowed_link`, which checks them against the
 * hosts the extension lists. Details then go through `convert`, which fills in provider defaults
 * and drops what the catalogue cannot take.
 */
#include "reelhaven/sources/extension_source.hpp"

#include <algorithm>
#include <memory>
#include <utility>

#include <curl/curl.h>

#include "catalog_core/domain/enums.hpp"
#include "reelhaven/commands/extensions.hpp"

namespace reelhaven::commands::extension_commands {

namespace {

// Changes only A to Z, whatever the locale; bytes of other alphabets pass through untouched.
std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (auto& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// Takes an unsigned char so that bytes from 0x80 up are not read as negative and counted as
// control characters.
bool is_space_or_control(unsigned char c) { return c <= 0x20 || c == 0x7f; }

// The host as libcurl reads the address, lower-cased; none when it does not parse.
std::optional<std::string> parsed_host(std::string_view address) {
    struct Free {
        void operator()(CURLU* u) const { curl_url_cleanup(u); }
    };
    std::unique_ptr<CURLU, Free> url(curl_url());
    if (!url) return std::nullopt;
    // A string_view need not end in a zero byte, which libcurl's C interface requires, hence the
    // copy.
    const std::string text(address);
    if (curl_url_set(url.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) return std::nullopt;
    char* host = nullptr;
    if (curl_url_get(url.get(), CURLUPART_HOST, &host, 0) != CURLUE_OK || !host) return std::nullopt;
    std::string out = ascii_lower(host);
    // The text belongs to libcurl and must go back through `curl_free`; the handle itself is freed
    // by `Free` on every return.
    curl_free(host);
    return out;
}

// Both sides must already be lower-cased. The entry "*.pics.test" gives the suffix ".pics.test",
// so "a.pics.test" and "a.b.pics.test" match, but "pics.test" itself does not and needs an entry
// of its own.
bool host_matches(std::string_view entry, std::string_view host) {
    if (entry.size() > 1 && entry.starts_with("*.")) {
        const auto suffix = entry.substr(1);
        return host.size() > suffix.size() && host.ends_with(suffix);
    }
    return entry == host;
}

} // namespace

// Gives the address back unchanged when its host is listed, otherwise nothing. The scheme must be
// written in lower case, and an address with an explicit port is refused: the port stays in the
// text compared here, while libcurl reports the host without it.
std::optional<std::string> allowed_link(const std::vector<std::string>& hosts, std::string_view address) {
    constexpr std::string_view scheme = "https://";
    if (!address.starts_with(scheme)) return std::nullopt;
    const auto rest = address.substr(scheme.size());
    // The host ends at the first of these three marks; with none of them, all that follows the
    // scheme is the host.
    const auto host_part = rest.substr(0, rest.find_first_of("#/?"));
    // These characters can make two parsers see different hosts in one address: what stands before
    // an '@' is user information, and browsers read a backslash as a slash.
    for (unsigned char c : host_part)
        if (c == '\\' || c == '@' || c == '%' || is_space_or_control(c)) return std::nullopt;
    const auto host = ascii_lower(host_part);
    const bool listed = std::any_of(hosts.begin(), hosts.end(),
                                    [&](const std::string& entry) { return host_matches(ascii_lower(entry), host); });
    if (!listed) return std::nullopt;
    // What a web view would load from must be the host compared above.
    if (parsed_host(address) != host) return std::nullopt;
    return std::string(address);
}

// An image whose preview address is refused is left out altogether, so the result may be shorter
// than the input; the order is kept.
std::vector<catalog_core::SourceImage> convert_images(const std::vector<extension_host::ImageDetails>& images,
                                                      std::string_view source, const std::vector<std::string>& hosts) {
    std::vector<catalog_core::SourceImage> out;
    for (const auto& image : images) {
        auto preview = allowed_link(hosts, image.preview);
        if (!preview) continue;
        out.push_back({std::string(source), image.reference, std::move(*preview), image.language, image.width,
                       image.height});
    }
    return out;
}

} // namespace reelhaven::commands::extension_commands

namespace reelhaven::sources {

namespace cc = catalog_core;
namespace eh = extension_host;
namespace ec = commands::extension_commands;

namespace {

eh::ImportKind host_kind(cc::ImportKind kind) {
    return kind == cc::ImportKind::Series ? eh::ImportKind::Series : eh::ImportKind::Movie;
}

cc::CatalogError failed(const eh::ExtensionError& error) { return cc::source_failed(error.message()); }

std::optional<cc::ReleaseKind> release_kind(const std::optional<std::string>& word) {
    if (!word) return std::nullopt;
    return cc::enum_from_text<cc::ReleaseKind>(*word);
}

// False when no reference was given.
bool has_reference(const std::vector<cc::SourceImage>& images, const std::optional<std::string>& reference) {
    return reference && std::any_of(images.begin(), images.end(),
                                    [&](const cc::SourceImage& i) { return i.reference == *reference; });
}

} // namespace

// None when there is no extension host, or when the id is missing from either the listed sources
// or the host's own list. The source shares ownership of the host, so the host lives at least as
// long as the source does.
std::optional<std::unique_ptr<ExtensionSource>> ExtensionSource::open(shell::AppState& state, std::string_view id) {
    const auto& host = state.extension_host();
    if (!host) return std::nullopt;
    const auto listed = ec::list_sources(state);
    if (std::none_of(listed.begin(), listed.end(), [&](const ec::SourceEntry& s) { return s.id == id; }))
        return std::nullopt;
    for (const auto& info : host->list("en"))
        if (info.id == id)
            return std::make_unique<ExtensionSource>(from_info(info), ec::ui_language(state), host);
    return std::nullopt;
}

// An extension without source information leaves `tracked` empty and `providers` unset; `convert`
// then falls back to the extension's id.
SourceDescription ExtensionSource::from_info(const eh::ExtensionInfo& info) {
    SourceDescription d{info.id, {}, info.hosts, std::nullopt};
    if (info.source) {
        d.tracked = info.source->tracked;
        d.providers = info.source->providers;
    }
    return d;
}

ExtensionSource::ExtensionSource(SourceDescription description, std::string ui_language,
                                 std::shared_ptr<eh::ExtensionHost> host)
    : d_(std::move(description)), ui_language_(std::move(ui_language)), host_(std::move(host)) {}

cc::Result<std::vector<cc::SourceHit>> ExtensionSource::search(std::string_view query, std::optional<std::int32_t> year,
                                                               cc::ImportKind kind, std::string_view language) {
    eh::SearchRequest request{std::string(query), year, host_kind(kind), std::string(language), ui_language_};
    auto hits = host_->call_search(d_.id, request);
    if (!hits) return tl::unexpected(failed(hits.error()));
    std::vector<cc::SourceHit> out;
    out.reserve(hits->size());
    for (auto& h : *hits) {
        std::optional<std::string> poster;
        // Unlike an image in `convert_images`, a hit whose poster address is refused stays in the
        // list, only without a poster.
        if (h.poster) poster = ec::allowed_link(d_.hosts, *h.poster);
        out.push_back({std::move(h.id), std::move(h.title), std::move(h.original_title), h.year, std::move(h.overview),
                       std::move(poster)});
    }
    return out;
}

cc::Result<cc::FetchedWork> ExtensionSource::details(std::string_view id, cc::ImportKind kind,
                                                     const cc::ImportOptions& options) {
    eh::DetailsRequest request{std::string(id), host_kind(kind), options.language, {}, options.cast_limit, ui_language_};
    // The request was built with an empty list of title languages, filled here pair by pair.
    for (const auto& [language, region] : options.title_languages) request.title_languages.push_back({language, region});
    auto answer = host_->call_details(d_.id, request);
    if (!answer) return tl::unexpected(failed(answer.error()));
    return convert(std::move(*answer));
}

// Takes the answer by value so that its texts can be moved out. The images are converted first
// because the choice of poster and backdrop below depends on which of them were kept.
cc::FetchedWork ExtensionSource::convert(eh::WorkDetails a) const {
    cc::FetchedWork out;
    out.fields = std::move(a.fields);
    out.posters = ec::convert_images(a.images.posters, d_.id, d_.hosts);
    out.backdrops = ec::convert_images(a.images.backdrops, d_.id, d_.hosts);

    auto& w = out.work;
    w.source = d_.id;
    w.kind = a.kind == eh::ImportKind::Series ? cc::ImportKind::Series : cc::ImportKind::Movie;
    w.id = std::move(a.id);
    if (d_.providers) w.provider = w.kind == cc::ImportKind::Series ? d_.providers->series : d_.providers->movie;
    else w.provider = d_.id;
    // A declared list wins, then the providers, then the id. With providers "m" for movies and "s"
    // for series the list is "m", "s"; when both are "x" it holds "x" once.
    if (!d_.tracked.empty()) w.tracked = d_.tracked;
    else if (d_.providers) {
        w.tracked = {d_.providers->movie};
        if (d_.providers->series != d_.providers->movie) w.tracked.push_back(d_.providers->series);
    } else w.tracked = {d_.id};
    for (auto& link : a.ids) w.ids.push_back({std::move(link.provider), std::move(link.value)});
    w.original_title = std::move(a.original_title);
    w.original_language = std::move(a.original_language);
    w.year = a.year;
    w.runtime_min = a.runtime_min;
    w.overview = std::move(a.overview);
    for (auto& t : a.titles) w.titles.push_back({std::move(t.language), std::move(t.region), std::move(t.title)});
    for (auto& g : a.genres) w.genres.push_back({std::move(g.id), std::move(g.name)});
    for (auto& c : a.credits) {
        const auto role = cc::credit_role_from_text(c.role);
        // A credit whose role has no catalogue counterpart is skipped; the rest of the work is
        // still imported.
        if (!role) continue;
        w.credits.push_back({std::move(c.id), std::move(c.name), *role, std::move(c.character)});
    }
    w.countries = std::move(a.countries);
    w.studios = std::move(a.studios);
    if (a.certification) w.certification = cc::Certification{a.certification->value, a.certification->country};
    for (auto& r : a.releases)
        w.releases.push_back({std::move(r.date), std::move(r.country), release_kind(r.kind), std::move(r.note)});
    w.trailer_url = std::move(a.trailer_url);
    // The extension's chosen poster counts only if it is among the images kept above; otherwise
    // the field stays unset rather than name an image that `out.posters` lacks. The backdrop
    // follows the same rule.
    if (has_reference(out.posters, a.poster)) w.poster = std::move(a.poster);
    if (has_reference(out.backdrops, a.backdrop)) w.backdrop = std::move(a.backdrop);
    for (auto& s : a.seasons) {
        cc::ImportedSeason season{s.number, std::move(s.title), std::move(s.air_date), std::move(s.overview), {}};
        for (auto& e : s.episodes)
            season.episodes.push_back(
                {e.number, std::move(e.title), std::move(e.overview), std::move(e.air_date), e.runtime_min});
        w.seasons.push_back(std::move(season));
    }
    return out;
}

// The reference goes to the extension as it is, and the string returned holds raw bytes, zeros
// included, not text.
cc::Result<std::string> ExtensionSource::image(std::string_view reference) {
    auto bytes = host_->call_image(d_.id, eh::ImageRequest{std::string(reference)});
    if (!bytes) return tl::unexpected(failed(bytes.error()));
    return std::string(bytes->begin(), bytes->end());
}

// Success with an empty optional is an answer of its own, distinct from the error returned when
// the call fails.
cc::Result<std::optional<std::string>> ExtensionSource::find(cc::ImportKind kind,
                                                             const std::vector<cc::ImportedId>& links) {
    eh::FindRequest request{host_kind(kind), {}, ui_language_};
    for (const auto& l : links) request.ids.push_back({l.provider, l.value});
    auto found = host_->call_find(d_.id, request);
    if (!found) return tl::unexpected(failed(found.error()));
    return std::move(*found);
}

} // namespace reelhaven::sources
