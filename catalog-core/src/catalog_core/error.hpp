#pragma once
// CatalogError: the one error type of the catalogue core (63 variants, each with a dotted code
// and an English message); Result<T> and TRY for propagating it.
#include <concepts>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>
#include <utility>
#include <vector>

#include <tl/expected.hpp>

#include "catalog_core/domain/issue.hpp"

namespace catalog_core {

class Uuid;

// Declaration order is the ordinal and the index into the code table; never reorder.
enum class ErrorKind : std::uint8_t {
    Io, InvalidSettings, Database, SchemaTooNew, BrokenMigration, NotFound, Validation,
    WorkHasChildren, WorkInUse, MergeNotMovies, UnsupportedImage, ImageDownload, NotAnImageAddress,
    Image, InvalidBackup, InvalidSheet, UnknownImport, LibraryExport, InvalidExport, Cancelled, Busy,
    MediaInfoMissing, MediaInfo, NotADisc, Corrupted, Network, Source, LibraryMissing, NotALibrary,
    LibraryExists, NetworkLocation, InvalidLocation, CopyMismatch, LibraryUnavailable, LibraryChanged,
    SampleNone, SampleAppTooOld, SampleDamaged, SyncClock, SyncFormat, SyncAppTooOld, SyncOff, SyncOn,
    SyncExists, SyncNone, SyncOther, SyncCopied, SyncIncomplete, SyncFolderMissing, SyncSample,
    SyncAuth, SyncUnreachable, SyncFull, SyncServer, SyncServerFolderMissing, SyncServiceUnavailable,
    SyncNotGranted, SyncReconnect, SyncOtherAccount, SyncTooOld, SyncForgotten, Secrets, SyncNotAFolder,
};
inline constexpr std::size_t kErrorKindCount = 63;

// A wrapped lower-level error: the OS file layer, the JSON reader, SQLite or the image decoder.
struct ErrorCause {
    enum class Source : std::uint8_t { Io, Json, Sqlite, Image };
    Source source = Source::Io;
    std::string message;
    int code = 0;            // errno for I/O, the result code for SQLite
    std::uint64_t line = 0;  // JSON reading only
    std::uint64_t column = 0;

    static ErrorCause io(std::error_code ec);
    static ErrorCause io(int errno_value);
    static ErrorCause io_message(std::string message, int errno_value = 0);
    static ErrorCause json(std::string message, std::uint64_t line = 0, std::uint64_t column = 0);
    static ErrorCause sqlite(int result_code, std::string message);
    static ErrorCause image(std::string message);
    std::string debug() const;
};

// The kind words of NotFound: what was sought.
inline constexpr std::string_view kEntityWords[] = {"work",     "edition", "viewing", "file",        "category",
                                                    "tag",      "genre",   "artwork", "image",       "sync device",
                                                    "sync log entry"};

// The table's own static text of the word, byte for byte; none for any other text.
constexpr std::optional<std::string_view> entity_word(std::string_view word) {
    for (auto known : kEntityWords)
        if (known == word) return known;
    return std::nullopt;
}

// One of the kind words, checked where the program is built: any other word does not compile.
class EntityWord {
public:
    template <std::size_t N>
    consteval EntityWord(const char (&word)[N]) : text_(known(std::string_view(word, N - 1))) {}
    constexpr std::string_view text() const { return text_; }

private:
    static consteval std::string_view known(std::string_view word) {
        if (auto found = entity_word(word)) return *found;
        throw "not a NotFound kind word"; // reached only while compiling: the call is then ill-formed
    }
    std::string_view text_;
};

class CatalogError {
public:
    ErrorKind kind() const { return kind_; }
    // The dotted code; depends on the variant alone.
    std::string_view code() const;
    // The English message with its fills.
    std::string message() const;
    // `Name { field: value }`, `Name(value)` or `Name`.
    std::string debug() const;
    // The wrapped error of Io, InvalidSettings, Database and Image; none otherwise.
    const ErrorCause* cause() const { return cause_ ? &*cause_ : nullptr; }
    // The findings of Validation; empty for every other variant.
    const Issues& issues() const { return issues_; }

    const std::filesystem::path& path() const { return path_; }
    const std::string& text() const { return text_; }
    std::string_view entity() const { return entity_; }
    std::uint32_t first_number() const { return a_; }
    std::uint32_t second_number() const { return b_; }
    std::uint16_t status() const { return status_; }

    // Variants with fields.
    static CatalogError io(std::string_view path, ErrorCause source);
    static CatalogError io_at(const std::filesystem::path& path, ErrorCause source);
    static CatalogError invalid_settings(const std::filesystem::path& path, ErrorCause source);
    static CatalogError database(ErrorCause source);
    static CatalogError database(std::string message); // a failed conversion, e.g. "unknown WorkKind code: x"
    static CatalogError schema_too_new(std::uint32_t found, std::uint32_t supported);
    static CatalogError broken_migration(std::uint32_t version, std::uint32_t broken);
    // id as text.
    static CatalogError not_found(EntityWord entity, std::string id);
    // The identifier in its 36-character lower-case form. A template so that this layer needs only
    // the caller's complete Uuid, not the identifier module.
    template <std::same_as<Uuid> U>
    static CatalogError not_found(EntityWord entity, const U& id) {
        return not_found(entity, id.to_string());
    }
    template <class Id>
        requires requires(const Id& id) { id.uuid(); }
    static CatalogError not_found(EntityWord entity, const Id& id) {
        return not_found(entity, id.uuid());
    }
    static CatalogError validation(Issues issues);
    static CatalogError image(std::string decoder_message);
    static CatalogError sync_server(std::uint16_t status);
    // Text-carrying variants: WorkHasChildren, WorkInUse, ImageDownload, InvalidBackup, InvalidSheet,
    // InvalidExport, MediaInfo, Corrupted, Network, Source, SyncFormat, SyncUnreachable,
    // SyncServerFolderMissing, Secrets.
    static CatalogError with_text(ErrorKind kind, std::string text);
    // Path-carrying variants: LibraryMissing, NotALibrary, LibraryExists, NetworkLocation,
    // InvalidLocation, CopyMismatch, SyncFolderMissing, SyncNotAFolder.
    static CatalogError with_path(ErrorKind kind, std::filesystem::path path);
    // Variants without fields.
    static CatalogError plain(ErrorKind kind);

    // Variant name as in the debug form ("NotFound").
    static std::string_view variant_name(ErrorKind kind);
    static std::string_view code_of(ErrorKind kind);

private:
    explicit CatalogError(ErrorKind kind) : kind_(kind) {}

    ErrorKind kind_;
    std::filesystem::path path_;
    std::string text_;
    std::string_view entity_;
    std::uint32_t a_ = 0;
    std::uint32_t b_ = 0;
    std::uint16_t status_ = 0;
    Issues issues_;
    std::optional<ErrorCause> cause_;
};

template <class T>
using Result = tl::expected<T, CatalogError>;

inline tl::unexpected<CatalogError> fail(CatalogError error) { return tl::unexpected<CatalogError>(std::move(error)); }

// A path as messages show it: bytes that are not UTF-8 become U+FFFD.
std::string display_path(const std::filesystem::path& path);
// Replace every ill-formed UTF-8 sequence by U+FFFD.
std::string utf8_lossy(std::string_view bytes);

namespace validation {
// Success unless an issue has severity error; then Validation with every issue, warnings included.
Result<void> into_result(const Issues& issues);
} // namespace validation

} // namespace catalog_core

namespace catalog_core::detail {
// The value of a successful result, or nothing for a Result<void>.
template <class T, class E>
T try_unwrap(tl::expected<T, E>&& r) {
    if constexpr (!std::is_void_v<T>) return std::move(r).value();
}
template <class T, class E>
T try_unwrap(tl::expected<T, E>& r) {
    if constexpr (!std::is_void_v<T>) return std::move(r).value();
}
} // namespace catalog_core::detail

// Propagate the failure of a Result (of any error type), or yield its value.
#define TRY(...)                                                                          \
    ({                                                                                    \
        auto&& rvh_try_result_ = (__VA_ARGS__);                                           \
        if (!rvh_try_result_) return ::tl::unexpected(std::move(rvh_try_result_).error()); \
        ::catalog_core::detail::try_unwrap(rvh_try_result_);                              \
    })
