#pragma once
// Artwork: one use of a stored image by a work or an edition, with its role, framing (Crop) and
// margin (Mat). StoredImage names the image store's file by digest and extension.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "catalog_core/domain/enums.hpp"
#include "catalog_core/domain/ids.hpp"
#include "catalog_core/domain/json/record.hpp"
#include "catalog_core/domain/uuid.hpp"

namespace catalog_core {

// Whose image it is: a work or an edition, each by identifier.
struct ArtworkOwner {
    enum class Kind : std::uint8_t { Work, Edition };
    Kind kind = Kind::Work;
    Uuid id;

    static ArtworkOwner work(WorkId id) { return {Kind::Work, id.uuid()}; }
    static ArtworkOwner edition(EditionId id) { return {Kind::Edition, id.uuid()}; }
    bool is_work() const { return kind == Kind::Work; }
    bool is_edition() const { return kind == Kind::Edition; }
    std::string_view kind_text() const { return kind == Kind::Work ? "work" : "edition"; }
    bool operator==(const ArtworkOwner&) const = default;
};

// The rectangle of the stored image that fills the poster frame, as fractions of its size.
struct Crop {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    // Finite, starts inside the image, positive size, ends at most a millionth past its edges.
    bool is_valid() const;
    bool operator==(const Crop&) const = default;
};
constexpr auto describe(For<Crop>) {
    using json::field;
    return json::record<Crop>("Crop", field<&Crop::x>("x"), field<&Crop::y>("y"), field<&Crop::width>("width"),
                              field<&Crop::height>("height"));
}

// A margin around the image: width in per cent of its shorter side, colour "#rrggbb" (none: white).
struct Mat {
    std::uint8_t width = 0;
    std::optional<std::string> color;
    // 1 to 20 per cent, and no colour or "#" with six lower-case hex digits.
    bool is_valid() const;
    bool operator==(const Mat&) const = default;
};
constexpr auto describe(For<Mat>) {
    using json::field;
    return json::record<Mat>("Mat", field<&Mat::width>("width"), field<&Mat::color>("color").optional());
}

struct StoredImage {
    std::string sha256; // 64 lower-case hex digits
    std::string ext;    // "jpg", "png", "gif", "webp" or "bmp"
    std::int32_t width = 0;
    std::int32_t height = 0;
    // The digest and extension may become a path in the image store: both must have the store's form.
    bool is_well_formed() const;
    bool operator==(const StoredImage&) const = default;
};
constexpr auto describe(For<StoredImage>) {
    using json::field;
    return json::record<StoredImage>("StoredImage", field<&StoredImage::sha256>("sha256"), field<&StoredImage::ext>("ext"),
                                     field<&StoredImage::width>("width"), field<&StoredImage::height>("height"));
}

// True for exactly 64 lower-case hexadecimal digits.
bool is_image_digest(std::string_view text);
// True for one of the image store's extensions.
bool is_image_extension(std::string_view ext);

struct Artwork {
    ArtworkId id;
    ArtworkOwner owner;
    ArtworkRole role = ArtworkRole::Poster;
    StoredImage image;
    std::optional<std::string> original_name;
    std::string source; // "user", or the metadata source that offered it
    std::optional<Crop> crop;
    std::optional<Mat> mat;
    bool is_primary = false;
    std::int64_t created_at = 0;
    std::int64_t updated_at = 0;
    bool operator==(const Artwork&) const = default;
};
constexpr auto describe(For<Artwork>) {
    using json::field;
    using A = Artwork;
    return json::record<A>("Artwork", field<&A::id>("id"), field<&A::owner>("owner"), field<&A::role>("role"),
                           field<&A::image>("image"), field<&A::original_name>("originalName").optional(),
                           field<&A::source>("source"), field<&A::crop>("crop").optional(),
                           field<&A::mat>("mat").defaulted(), field<&A::is_primary>("isPrimary"),
                           field<&A::created_at>("createdAt"), field<&A::updated_at>("updatedAt"));
}

// An owner sent as JSON text (the "owner" header of an upload): one object, white space around it.
json::ReadResult<ArtworkOwner> artwork_owner_from_text(std::string_view text);

} // namespace catalog_core

namespace catalog_core::json {

// A stored image always arrives from outside (exports, packages, other devices) and its digest and
// extension become a path: refuse any that lacks the store's form while reading.
template <>
struct Codec<StoredImage> {
    template <class Src>
    static ReadResult<void> read(Src& src, StoredImage& out) {
        StoredImage image;
        TRY(read_record(src, image));
        if (!is_image_digest(image.sha256))
            return read_fail(src.error(msg::invalid_value(quoted(image.sha256), "64 lower-case hexadecimal digits")));
        if (!is_image_extension(image.ext))
            return read_fail(src.error(msg::invalid_value(quoted(image.ext), "one of `jpg`, `png`, `gif`, `webp`, `bmp`")));
        out = std::move(image);
        return {};
    }
    template <class W>
    static void write(W& w, const StoredImage& image) {
        write_record(w, image);
    }


private:
    static std::string quoted(std::string_view text) {
        Peek p;
        p.kind = Kind::String;
        p.text = text;
        return msg::found(p);
    }
};

template <>
struct Codec<ArtworkOwner> {
    static constexpr std::string_view texts[] = {"work", "edition"};

    template <class Src>
    static ReadResult<void> read(Src& src, ArtworkOwner& out) {
        ArtworkOwner owner;
        TRY(read_variant(src, std::span<const std::string_view>(texts), VariantShape::Newtype,
                         [&](std::size_t index, Src& value) -> ReadResult<void> {
                             owner.kind = index == 0 ? ArtworkOwner::Kind::Work : ArtworkOwner::Kind::Edition;
                             return Codec<Uuid>::read(value, owner.id);
                         }));
        out = owner;
        return {};
    }
    template <class W>
    static void write(W& w, const ArtworkOwner& owner) {
        write_variant(w, owner.kind_text(), owner.id);
    }
};

} // namespace catalog_core::json
