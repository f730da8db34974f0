/*
 * Reads the JSON an update endpoint answers into a Manifest, ending with an error text at the
 * first check that does not pass. The version, notes and date come from the top level; the address
 * and signature come from the platform's entry when there is a `platforms` object, and from the
 * top level otherwise. The signature is handed on as text, to be parsed when the update is
 * downloaded.
 */
#include "reelhaven/updater/manifest.hpp"

#include <nlohmann/json.hpp>

namespace reelhaven::updater {

namespace {

using Fail = tl::unexpected<std::string>;

// A value of another type counts as absent: `"notes": null` gives no notes, and a numeric version
// is refused as missing.
std::optional<std::string> optional_text(const nlohmann::json& doc, const char* key) {
    auto it = doc.find(key);
    if (it == doc.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

} // namespace

std::string_view platform_key() {
#if defined(__aarch64__)
    return "linux-aarch64";
#else
    return "linux-x86_64";
#endif
}

tl::expected<Manifest, std::string> parse_manifest(std::string_view text, std::string_view platform) {
    nlohmann::json doc = nlohmann::json::parse(text, nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) return Fail("the update manifest is not a JSON object");
    Manifest m;
    auto version = optional_text(doc, "version");
    if (!version) return Fail("the update manifest has no version");
    std::string_view v = *version;
    auto parsed = parse_semver(v);
    if (!parsed) return Fail("the update manifest's version is not a semantic version: " + *version);
    m.version = std::string(v);
    m.parsed = *parsed;
    m.notes = optional_text(doc, "notes");
    m.pub_date = optional_text(doc, "pub_date");
    // Once `platforms` is there it decides alone: a missing entry is an error, even if the top
    // level has an address.
    const nlohmann::json* entry = &doc;
    if (auto platforms = doc.find("platforms"); platforms != doc.end()) {
        if (!platforms->is_object()) return Fail("the update manifest's platforms are not an object");
        auto it = platforms->find(std::string(platform));
        if (it == platforms->end() || !it->is_object())
            return Fail("the update manifest has no download for " + std::string(platform));
        entry = &*it;
    }
    auto url = optional_text(*entry, "url");
    auto signature = optional_text(*entry, "signature");
    if (!url || !signature) return Fail("the update manifest has no download address or signature");
    if (!url->starts_with("https://")) return Fail("the update's download address is not https");
    m.url = *url;
    m.signature = *signature;
    m.raw_json = std::string(text);
    return m;
}

} // namespace reelhaven::updater
