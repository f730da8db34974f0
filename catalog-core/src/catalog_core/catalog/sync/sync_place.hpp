#pragma once
// Where a library syncs: a folder, a WebDAV server, an S3-compatible bucket or a Google Drive
// account, as one record tagged by "kind" (object or array form), with the operations that hang on
// it: cleaning, label, credential entry, one folder down, opening and inspecting its store.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "catalog_core/catalog/sync/place_store.hpp"
#include "catalog_core/catalog/sync/sync_files.hpp"
#include "catalog_core/domain/json/record.hpp"

namespace catalog_core::sync {

struct SyncPlace {
    struct Folder {
        std::string path;
        friend bool operator==(const Folder&, const Folder&) = default;
    };
    struct WebDav {
        std::string url;
        std::string user;
        friend bool operator==(const WebDav&, const WebDav&) = default;
    };
    struct S3 {
        std::string endpoint;
        std::string region;
        std::string bucket;
        std::string prefix;
        std::string accessKey;
        bool pathStyle = false;
        friend bool operator==(const S3&, const S3&) = default;
    };
    struct GoogleDrive {
        std::string account;
        friend bool operator==(const GoogleDrive&, const GoogleDrive&) = default;
    };

    std::variant<Folder, WebDav, S3, GoogleDrive> value;

    friend bool operator==(const SyncPlace&, const SyncPlace&) = default;

    // The tag of each variant, in variant order.
    static constexpr std::string_view kKinds[] = {"folder", "webdav", "s3", "gdrive"};
    std::string_view kind() const { return kKinds[value.index()]; }

    // The compact JSON form, "kind" first.
    static std::string serialize(const SyncPlace& place);
    // The stored text; one that does not read as a place is the path of a folder place.
    static SyncPlace from_stored(std::string_view text);
    static SyncPlace normalized(const SyncPlace& place);
    static std::string label(const SyncPlace& place);
    // The credential-store entry of the place's secret; none for a folder.
    static std::optional<std::string> secret_key(const SyncPlace& place);
    static SyncPlace child(const SyncPlace& place, std::string_view name);
    // What the place's own address says, before any secret is looked for: a server address that is
    // no web address, a folder that is a file.
    static Result<void> check_address(const SyncPlace& place);
    // A missing secret is the empty text.
    static Result<std::unique_ptr<PlaceStore>> open(const SyncPlace& place, const std::optional<std::string>& secret);

    struct Info;
    static Result<Info> inspect(const SyncPlace& place, const std::optional<std::string>& secret);
};

// What an inspection finds.
struct SyncPlace::Info {
    SyncPlace place;
    std::string label;
    bool library = false;
    std::vector<sync_files::PeerDevice> peers;
    friend bool operator==(const Info&, const Info&) = default;
};
using PlaceInfo = SyncPlace::Info;

// The folder a place descends into when its own root holds other things.
inline constexpr std::string_view kProductFolder = "Reelhaven";

constexpr auto describe(For<SyncPlace::Folder>) {
    using json::field;
    return json::record<SyncPlace::Folder>("variant SyncPlace::Folder", field<&SyncPlace::Folder::path>("path"));
}
constexpr auto describe(For<SyncPlace::WebDav>) {
    using json::field;
    return json::record<SyncPlace::WebDav>("variant SyncPlace::WebDav", field<&SyncPlace::WebDav::url>("url"),
                                           field<&SyncPlace::WebDav::user>("user"));
}
constexpr auto describe(For<SyncPlace::S3>) {
    using json::field;
    using S = SyncPlace::S3;
    return json::record<S>("variant SyncPlace::S3", field<&S::endpoint>("endpoint"), field<&S::region>("region"),
                           field<&S::bucket>("bucket"), field<&S::prefix>("prefix"),
                           field<&S::accessKey>("accessKey"), field<&S::pathStyle>("pathStyle"));
}
constexpr auto describe(For<SyncPlace::GoogleDrive>) {
    using json::field;
    return json::record<SyncPlace::GoogleDrive>("variant SyncPlace::GoogleDrive",
                                                field<&SyncPlace::GoogleDrive::account>("account"));
}
constexpr auto describe(For<PlaceInfo>) {
    using json::field;
    return json::record<PlaceInfo>("PlaceInfo", field<&PlaceInfo::place>("place"), field<&PlaceInfo::label>("label"),
                                   field<&PlaceInfo::library>("library"), field<&PlaceInfo::peers>("peers"));
}

} // namespace catalog_core::sync

namespace catalog_core::json {

// Internally tagged by "kind", which may stand anywhere among the members; the array form holds the
// tag and then the variant's fields in table order.
template <>
struct Codec<sync::SyncPlace> {
    using Place = sync::SyncPlace;
    static constexpr std::string_view kExpected = "internally tagged enum SyncPlace";

    template <class Src>
    static ReadResult<void> read(Src& src, Place& out) {
        auto p = TRY(src.peek());
        if (p.kind == Kind::Object) return read_object(src, out);
        if (p.kind == Kind::Array) return read_array(src, out);
        return read_fail(src.error(msg::invalid_type(p, kExpected)));
    }

    template <class W>
    static void write(W& w, const Place& place) {
        w.begin_object();
        w.key("kind");
        w.string(place.kind());
        std::visit(
            [&](const auto& v) {
                using V = std::decay_t<decltype(v)>;
                std::apply([&](const auto&... f) { (detail::write_member(w, v, f), ...); }, record_table_of<V>.fields);
            },
            place.value);
        w.end_object();
    }

private:
    // Reads the variant's record from the collected value; its errors keep their text.
    template <class Src>
    static ReadResult<void> read_variant_value(Src& src, std::size_t index, const nlohmann::json& value, Place& out) {
        ReadResult<void> r;
        auto one = [&]<class V>(std::in_place_type_t<V>) {
            DomSource inner(value, src.mode() == ReadMode::Strict ? ReadMode::Argument : src.mode());
            V v{};
            r = read_record(inner, v);
            if (r) out.value = std::move(v);
        };
        switch (index) {
        case 0: one(std::in_place_type<Place::Folder>); break;
        case 1: one(std::in_place_type<Place::WebDav>); break;
        case 2: one(std::in_place_type<Place::S3>); break;
        default: one(std::in_place_type<Place::GoogleDrive>); break;
        }
        if (!r) return read_fail(src.error(std::move(r).error().message));
        return {};
    }

    template <class Src>
    static ReadResult<std::size_t> kind_index(Src& src, const nlohmann::json& tag) {
        if (!tag.is_string()) {
            DomSource t(tag, src.mode());
            return read_fail(src.error(msg::invalid_type(t.peek_value(), "variant identifier")));
        }
        return detail::variant_index(src, tag.get_ref<const std::string&>(), std::span<const std::string_view>(Place::kKinds));
    }

    static std::span<const std::string_view> field_names(std::size_t index) {
        switch (index) {
        case 0: return record_table_of<Place::Folder>.names;
        case 1: return record_table_of<Place::WebDav>.names;
        case 2: return record_table_of<Place::S3>.names;
        default: return record_table_of<Place::GoogleDrive>.names;
        }
    }

    template <class Src>
    static ReadResult<void> read_object(Src& src, Place& out) {
        std::vector<std::pair<std::string, nlohmann::json>> members;
        std::optional<nlohmann::json> tag;
        TRY(src.each_member([&](std::string_view key, Src& value) -> ReadResult<void> {
            nlohmann::json v;
            TRY(WholeValueCodec::read(value, v));
            if (key == "kind") {
                if (tag) return read_fail(value.error(msg::duplicate_field("kind")));
                tag = std::move(v);
            } else {
                members.emplace_back(std::string(key), std::move(v));
            }
            return {};
        }));
        if (!tag) return read_fail(src.error(msg::missing_field("kind")));
        const std::size_t index = TRY(kind_index(src, *tag));
        nlohmann::json fields = nlohmann::json::object();
        const auto names = field_names(index);
        for (auto& [key, v] : members) {
            const bool known = std::find(names.begin(), names.end(), key) != names.end();
            if (!known) continue; // members the variant does not know are ignored
            if (fields.contains(key)) return read_fail(src.error(msg::duplicate_field(key)));
            fields[key] = std::move(v);
        }
        return read_variant_value(src, index, fields, out);
    }

    template <class Src>
    static ReadResult<void> read_array(Src& src, Place& out) {
        std::vector<nlohmann::json> elements;
        TRY(src.each_element([&](Src& element) -> ReadResult<void> {
            nlohmann::json v;
            TRY(WholeValueCodec::read(element, v));
            elements.push_back(std::move(v));
            return {};
        }));
        if (elements.empty()) return read_fail(src.error(msg::missing_field("kind")));
        const std::size_t index = TRY(kind_index(src, elements.front()));
        const std::size_t want = field_names(index).size();
        const std::size_t have = elements.size() - 1;
        if (have != want) {
            static constexpr std::string_view kNames[] = {"SyncPlace::Folder", "SyncPlace::WebDav", "SyncPlace::S3",
                                                          "SyncPlace::GoogleDrive"};
            return read_fail(src.error(msg::invalid_length(have, msg::struct_with("variant " + std::string(kNames[index]), want))));
        }
        nlohmann::json rest = nlohmann::json::array();
        for (std::size_t i = 1; i < elements.size(); ++i) rest.push_back(std::move(elements[i]));
        return read_variant_value(src, index, rest, out);
    }
};

} // namespace catalog_core::json
