/*
 * Builds the catalogue's errors and turns them into a stable code, a readable message and a debug
 * text. One table row per ErrorKind holds the name, code, message pattern and shape, and the shape
 * decides which fields of the error message() and debug() read. Each factory function must
 * therefore fill the fields that its kind's shape uses. ErrorCause carries the lower-level failure
 * that an error wraps, and text from paths is made valid UTF-8 before it is shown. into_result
 * links validation to this: a list of issues becomes an error once one of them has error severity.
 */
#include "catalog_core/error.hpp"

#include <array>
#include <cstring>

namespace catalog_core {

namespace {

// How a variant's fields fill its message and debug form.
enum class Shape : std::uint8_t {
    None,       // no fields
    Text,       // one unnamed text
    PathField,  // one unnamed path
    PathSource, // { path, source }
    Cause,      // one unnamed wrapped error (SQLite, image)
    Numbers,    // two named u32
    NotFound,   // { entity, id }
    Issues,     // one unnamed issue list
    Status,     // one unnamed u16
};

// One row of the error table. The number of "{}" in the message must match the number of values
// that message() supplies for the shape: two for PathSource, Numbers and NotFound, one for the
// other shapes with fields, and none for None.
struct Variant {
    ErrorKind kind;
    std::string_view name;
    std::string_view code;
    std::string_view message;
    Shape shape;
    // debug() reads these two for Numbers, where the order matches a_ and b_; for the other shapes
    // it writes the field names itself.
    std::string_view first_field = {};  // Numbers / PathSource field names
    std::string_view second_field = {};
};

using K = ErrorKind;
using S = Shape;
// A row's position must equal the numeric value of its kind, because variant() uses the kind as an
// index. A new kind needs its row at the same place as in the enum. If a row is left out, the
// later ones shift or the end of the array is filled with zeroed rows, and the check below then
// stops the build.
constexpr std::array<Variant, kErrorKindCount> kVariants{{
    {K::Io, "Io", "io", "I/O error on {}: {}", S::PathSource, "path", "source"},
    {K::InvalidSettings, "InvalidSettings", "settings.invalid", "invalid settings file {}: {}", S::PathSource, "path", "source"},
    {K::Database, "Database", "db", "database error: {}", S::Cause},
    {K::SchemaTooNew, "SchemaTooNew", "db.schema_too_new", "database schema version {} is newer than supported version {}", S::Numbers, "found", "supported"},
    {K::BrokenMigration, "BrokenMigration", "db.migration", "migration {} left {} broken references and was undone", S::Numbers, "version", "broken"},
    {K::NotFound, "NotFound", "not_found", "{} {} not found", S::NotFound, "entity", "id"},
    {K::Validation, "Validation", "validation", "validation failed: {}", S::Issues},
    {K::WorkHasChildren, "WorkHasChildren", "work.has_children", "work {} still has seasons or episodes", S::Text},
    {K::WorkInUse, "WorkInUse", "work.in_use", "{} is listed in an edition", S::Text},
    {K::MergeNotMovies, "MergeNotMovies", "work.merge_movies", "only live movies can be merged", S::None},
    {K::UnsupportedImage, "UnsupportedImage", "image.unsupported", "unsupported image format", S::None},
    {K::ImageDownload, "ImageDownload", "image.download", "image download failed: {}", S::Text},
    {K::NotAnImageAddress, "NotAnImageAddress", "image.page", "the address is a web page, not an image", S::None},
    {K::Image, "Image", "image.invalid", "invalid image: {}", S::Cause},
    {K::InvalidBackup, "InvalidBackup", "backup.invalid", "invalid backup: {}", S::Text},
    {K::InvalidSheet, "InvalidSheet", "import.unreadable", "unreadable spreadsheet: {}", S::Text},
    {K::UnknownImport, "UnknownImport", "import.unknown_format", "not a collection export this app reads", S::None},
    {K::LibraryExport, "LibraryExport", "import.library_export", "a whole library export, imported from the settings", S::None},
    {K::InvalidExport, "InvalidExport", "export.invalid", "invalid export: {}", S::Text},
    {K::Cancelled, "Cancelled", "cancelled", "cancelled", S::None},
    {K::Busy, "Busy", "busy", "busy", S::None},
    {K::MediaInfoMissing, "MediaInfoMissing", "mediainfo.missing", "MediaInfo is not available", S::None},
    {K::MediaInfo, "MediaInfo", "mediainfo.failed", "MediaInfo failed: {}", S::Text},
    {K::NotADisc, "NotADisc", "media.not_a_disc", "not a disc (no BDMV or VIDEO_TS folder)", S::None},
    {K::Corrupted, "Corrupted", "db.corrupted", "database integrity check failed: {}", S::Text},
    {K::Network, "Network", "network", "network error: {}", S::Text},
    {K::Source, "Source", "source.failed", "{}", S::Text},
    {K::LibraryMissing, "LibraryMissing", "library.missing", "library folder {} not found", S::PathField},
    {K::NotALibrary, "NotALibrary", "library.not_a_library", "{} holds no library (catalog.db)", S::PathField},
    {K::LibraryExists, "LibraryExists", "library.exists", "{} already exists", S::PathField},
    {K::NetworkLocation, "NetworkLocation", "library.network", "{} is on a network share", S::PathField},
    {K::InvalidLocation, "InvalidLocation", "library.invalid_location", "{} cannot hold a library", S::PathField},
    {K::CopyMismatch, "CopyMismatch", "library.copy_mismatch", "copy of {} differs from the original", S::PathField},
    {K::LibraryUnavailable, "LibraryUnavailable", "library.unavailable", "no library is open", S::None},
    {K::LibraryChanged, "LibraryChanged", "library.changed", "another library was opened meanwhile", S::None},
    {K::SampleNone, "SampleNone", "sample.none", "no sample library is published", S::None},
    {K::SampleAppTooOld, "SampleAppTooOld", "sample.app_too_old", "the sample library needs a newer version of the app", S::None},
    {K::SampleDamaged, "SampleDamaged", "sample.damaged", "the sample library downloaded is damaged", S::None},
    {K::SyncClock, "SyncClock", "sync.clock", "a device's clock is more than a minute off", S::None},
    {K::SyncFormat, "SyncFormat", "sync.format", "unreadable sync data: {}", S::Text},
    {K::SyncAppTooOld, "SyncAppTooOld", "sync.app_too_old", "the synced library needs a newer version of the app", S::None},
    {K::SyncOff, "SyncOff", "sync.off", "this library does not sync", S::None},
    {K::SyncOn, "SyncOn", "sync.on", "this library already syncs", S::None},
    {K::SyncExists, "SyncExists", "sync.exists", "a library already syncs there", S::None},
    {K::SyncNone, "SyncNone", "sync.none", "no library syncs there", S::None},
    {K::SyncOther, "SyncOther", "sync.other", "another library syncs there", S::None},
    {K::SyncCopied, "SyncCopied", "sync.copied", "this library was copied or restored since it last synced", S::None},
    {K::SyncIncomplete, "SyncIncomplete", "sync.incomplete", "changes from another device are still arriving", S::None},
    {K::SyncFolderMissing, "SyncFolderMissing", "sync.folder_missing", "sync folder {} not found", S::PathField},
    {K::SyncSample, "SyncSample", "sync.sample", "the sample library does not sync", S::None},
    {K::SyncAuth, "SyncAuth", "sync.auth", "the sync server refuses the credentials", S::None},
    {K::SyncUnreachable, "SyncUnreachable", "sync.unreachable", "the sync server cannot be reached: {}", S::Text},
    {K::SyncFull, "SyncFull", "sync.full", "no room left on the sync server", S::None},
    {K::SyncServer, "SyncServer", "sync.server", "the sync server answered {}", S::Status},
    {K::SyncServerFolderMissing, "SyncServerFolderMissing", "sync.server_folder_missing", "{} not found on the sync server", S::Text},
    {K::SyncServiceUnavailable, "SyncServiceUnavailable", "sync.service_unavailable", "this version of the app cannot connect to this service", S::None},
    {K::SyncNotGranted, "SyncNotGranted", "sync.not_granted", "the online account did not give access", S::None},
    {K::SyncReconnect, "SyncReconnect", "sync.reconnect", "the online account no longer gives access", S::None},
    {K::SyncOtherAccount, "SyncOtherAccount", "sync.other_account", "another online account than the one synced", S::None},
    {K::SyncTooOld, "SyncTooOld", "sync.too_old", "this device was away from sync for too long", S::None},
    {K::SyncForgotten, "SyncForgotten", "sync.forgotten", "this device was forgotten by another one", S::None},
    {K::Secrets, "Secrets", "secrets", "the credential store could not be used: {}", S::Text},
    {K::SyncNotAFolder, "SyncNotAFolder", "sync.not_a_folder", "{} is a file, not a folder", S::PathField},
}};

// Runs at compile time and compares each row's kind with its index, so a misplaced row cannot give
// one error the code and message of another.
constexpr bool table_in_order() {
    for (std::size_t i = 0; i < kVariants.size(); ++i)
        if (static_cast<std::size_t>(kVariants[i].kind) != i) return false;
    return true;
}
static_assert(table_in_order(), "error table must follow ErrorKind order");

// Indexes without a bounds check, so the kind must be a real enumerator; the order check above is
// what makes the row the right one.
const Variant& variant(ErrorKind kind) { return kVariants[static_cast<std::size_t>(kind)]; }

// Puts the values in place of "{}" from left to right: "{} {} not found" with "a" and "b" gives "a
// b not found". Inserted values are not scanned again, so a path that contains "{}" is kept as it
// is. Surplus values are ignored.
std::string fill(std::string_view pattern, const std::vector<std::string>& values) {
    std::string out;
    std::size_t next = 0;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] == '{' && i + 1 < pattern.size() && pattern[i + 1] == '}') {
            // With no value left the placeholder is dropped and nothing is written for it.
            if (next < values.size()) out += values[next++];
            // Steps over the closing brace; the loop's own increment steps over the opening one.
            ++i;
        } else {
            // A brace that does not start "{}" is copied like any other character.
            out.push_back(pattern[i]);
        }
    }
    return out;
}

// The Io source is printed as "Os". The switch has no default, so a compiler that checks enum
// switches can point out a source added without a name; the last return covers a value outside the
// enum.
std::string_view source_name(ErrorCause::Source s) {
    switch (s) {
    case ErrorCause::Source::Io: return "Os";
    case ErrorCause::Source::Json: return "Json";
    case ErrorCause::Source::Sqlite: return "Sqlite";
    case ErrorCause::Source::Image: return "Image";
    }
    return "Os";
}

} // namespace

// ---- ErrorCause ----

ErrorCause ErrorCause::io(std::error_code ec) {
    ErrorCause c;
    c.source = Source::Io;
    c.code = ec.value();
    c.message = ec.message();
    // The number is added only for the system and generic categories, whose values are operating
    // system or errno codes. In another category the same number would mean something else, so
    // there the message stays alone, though the code is still kept for debug().
    if (ec.category() == std::system_category() || ec.category() == std::generic_category())
        c.message += " (os error " + std::to_string(ec.value()) + ")";
    return c;
}

// errno values belong to the generic category, so this form gets the "(os error N)" ending too.
ErrorCause ErrorCause::io(int errno_value) { return io(std::error_code(errno_value, std::generic_category())); }

// Takes the message word for word: unlike io(), it adds no "(os error N)", and the number shows up
// only in debug().
ErrorCause ErrorCause::io_message(std::string message, int errno_value) {
    ErrorCause c;
    c.source = Source::Io;
    c.code = errno_value;
    c.message = std::move(message);
    return c;
}

// Leaves the code at its default, since debug() prints the line and column for this source
// instead.
ErrorCause ErrorCause::json(std::string message, std::uint64_t line, std::uint64_t column) {
    ErrorCause c;
    c.source = Source::Json;
    c.message = std::move(message);
    c.line = line;
    c.column = column;
    return c;
}

ErrorCause ErrorCause::sqlite(int result_code, std::string message) {
    ErrorCause c;
    c.source = Source::Sqlite;
    c.code = result_code;
    c.message = std::move(message);
    return c;
}

ErrorCause ErrorCause::image(std::string message) {
    ErrorCause c;
    c.source = Source::Image;
    c.message = std::move(message);
    return c;
}

// JSON causes print their position and the other sources their numeric code. The result is nested
// inside CatalogError::debug(), for example as the source of an I/O error.
std::string ErrorCause::debug() const {
    std::string out(source_name(source));
    out += " { ";
    if (source == Source::Json) {
        out += "message: " + debug_quote(message) + ", line: " + std::to_string(line) +
               ", column: " + std::to_string(column);
    } else {
        out += "code: " + std::to_string(code) + ", message: " + debug_quote(message);
    }
    out += " }";
    return out;
}

// ---- CatalogError ----

std::string_view CatalogError::variant_name(ErrorKind kind) { return variant(kind).name; }
std::string_view CatalogError::code_of(ErrorKind kind) { return variant(kind).code; }
std::string_view CatalogError::code() const { return variant(kind_).code; }

// Builds the readable message from the kind's pattern and the fields its shape names. SchemaTooNew
// with 7 and 5 reads "database schema version 7 is newer than supported version 5".
std::string CatalogError::message() const {
    const Variant& v = variant(kind_);
    // An error whose kind expects a cause but was built without one falls back to its text, so the
    // pattern still has a value to show.
    const std::string cause_message = cause_ ? cause_->message : text_;
    switch (v.shape) {
    // A pattern without fields is returned as it stands and does not go through fill().
    case S::None: return std::string(v.message);
    case S::Text: return fill(v.message, {text_});
    case S::PathField: return fill(v.message, {display_path(path_)});
    case S::PathSource: return fill(v.message, {display_path(path_), cause_message});
    case S::Cause: return fill(v.message, {cause_message});
    case S::Numbers: return fill(v.message, {std::to_string(a_), std::to_string(b_)});
    case S::NotFound: return fill(v.message, {std::string(entity_), text_});
    case S::Issues: return fill(v.message, {issues_debug(issues_)});
    case S::Status: return fill(v.message, {std::to_string(status_)});
    }
    // Reached only if the shape is none of the enumerators; the bare pattern is then the result.
    return std::string(v.message);
}

// Writes the variant name followed by its fields: unnamed ones in parentheses, named ones in
// braces. SchemaTooNew with 7 and 5 gives "SchemaTooNew { found: 7, supported: 5 }", and a kind
// without fields gives just its name.
std::string CatalogError::debug() const {
    const Variant& v = variant(kind_);
    std::string out(v.name);
    // The same fallback as in message(), but quoted, because here the text stands where a whole
    // cause would be printed.
    const std::string cause_debug = cause_ ? cause_->debug() : debug_quote(text_);
    switch (v.shape) {
    case S::None: break;
    case S::Text: out += "(" + debug_quote(text_) + ")"; break;
    case S::PathField: out += "(" + debug_quote(display_path(path_)) + ")"; break;
    case S::PathSource:
        out += " { path: " + debug_quote(display_path(path_)) + ", source: " + cause_debug + " }";
        break;
    case S::Cause: out += "(" + cause_debug + ")"; break;
    case S::Numbers:
        out += " { " + std::string(v.first_field) + ": " + std::to_string(a_) + ", " +
               std::string(v.second_field) + ": " + std::to_string(b_) + " }";
        break;
    case S::NotFound:
        out += " { entity: " + debug_quote(entity_) + ", id: " + debug_quote(text_) + " }";
        break;
    case S::Issues: out += "(" + issues_debug(issues_) + ")"; break;
    case S::Status: out += "(" + std::to_string(status_) + ")"; break;
    }
    return out;
}

// Only turns the text into a path; io_at does the rest, so both forms give the same error.
CatalogError CatalogError::io(std::string_view path, ErrorCause source) {
    return io_at(std::filesystem::path(std::string(path)), std::move(source));
}

// Sets the path and the cause, the pair that the PathSource shape reads.
CatalogError CatalogError::io_at(const std::filesystem::path& path, ErrorCause source) {
    CatalogError e(K::Io);
    e.path_ = path;
    e.cause_ = std::move(source);
    return e;
}

CatalogError CatalogError::invalid_settings(const std::filesystem::path& path, ErrorCause source) {
    CatalogError e(K::InvalidSettings);
    e.path_ = path;
    e.cause_ = std::move(source);
    return e;
}

// The path stays unset, as the Cause shape shows the wrapped error alone.
CatalogError CatalogError::database(ErrorCause source) {
    CatalogError e(K::Database);
    e.cause_ = std::move(source);
    return e;
}

CatalogError CatalogError::database(std::string message) {
    // A conversion failure still travels as the SQLite-side error (SQLITE_ERROR).
    return database(ErrorCause::sqlite(1, std::move(message)));
}

// The order matters: a_ fills the first "{}" and takes the first field name, b_ the second. Both
// are plain numbers, so a swap would compile and reverse the meaning of the message.
CatalogError CatalogError::schema_too_new(std::uint32_t found, std::uint32_t supported) {
    CatalogError e(K::SchemaTooNew);
    e.a_ = found;
    e.b_ = supported;
    return e;
}

// Here a_ is the migration's version and b_ the count of broken references, in the order of the
// pattern.
CatalogError CatalogError::broken_migration(std::uint32_t version, std::uint32_t broken) {
    CatalogError e(K::BrokenMigration);
    e.a_ = version;
    e.b_ = broken;
    return e;
}

// The id is kept in the same text field that the Text shape uses; the shape decides how it is
// shown.
CatalogError CatalogError::not_found(EntityWord entity, std::string id) {
    CatalogError e(K::NotFound);
    e.entity_ = entity.text();
    e.text_ = std::move(id);
    return e;
}

// Keeps the whole list, warnings included, so the caller can show them beside the errors that
// caused the failure.
CatalogError CatalogError::validation(Issues issues) {
    CatalogError e(K::Validation);
    e.issues_ = std::move(issues);
    return e;
}

// Wraps the decoder's message in a cause instead of storing it as text, so debug() prints it as an
// Image cause.
CatalogError CatalogError::image(std::string decoder_message) {
    CatalogError e(K::Image);
    e.cause_ = ErrorCause::image(std::move(decoder_message));
    return e;
}

CatalogError CatalogError::sync_server(std::uint16_t status) {
    CatalogError e(K::SyncServer);
    e.status_ = status;
    return e;
}

// Does not check the kind. It is meant for kinds of the Text shape; with a shape that reads
// neither text nor cause, such as None or PathField, the text is stored but does not appear in the
// message.
CatalogError CatalogError::with_text(ErrorKind kind, std::string text) {
    CatalogError e(kind);
    e.text_ = std::move(text);
    return e;
}

// The counterpart for the PathField shape, with no check of the kind either.
CatalogError CatalogError::with_path(ErrorKind kind, std::filesystem::path path) {
    CatalogError e(kind);
    e.path_ = std::move(path);
    return e;
}

// For kinds without fields. Another kind would be accepted, but its message would be filled from
// fields that were not set.
CatalogError CatalogError::plain(ErrorKind kind) { return CatalogError(kind); }

// ---- helpers ----

std::string utf8_lossy(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const std::size_t n = s.size();
    std::size_t i = 0;
    while (i < n) {
        unsigned char c = p[i];
        std::size_t len = 0;
        // The smallest code point that needs this many bytes; anything lower is an overlong form
        // and is refused below.
        std::uint32_t min = 0;
        if (c < 0x80) { out.push_back(static_cast<char>(c)); ++i; continue; }
        // The high bits of the first byte give the length of the sequence. A stray continuation
        // byte or a byte from 0xF8 up matches none of the three tests and leaves len at 0.
        if ((c & 0xE0) == 0xC0) { len = 2; min = 0x80; }
        else if ((c & 0xF0) == 0xE0) { len = 3; min = 0x800; }
        else if ((c & 0xF8) == 0xF0) { len = 4; min = 0x10000; }
        // The sequence must also fit in the remaining bytes; this keeps the loop below from
        // reading past the end when the text is cut short.
        bool ok = len != 0 && i + len <= n;
        // The mask keeps the payload of the first byte: 0x1F for two bytes, 0x0F for three, 0x07
        // for four. For C3 A9 that leaves 3, and the next byte makes it 3 * 64 + 0x29 = 0xE9.
        std::uint32_t cp = ok ? (c & (0x7F >> len)) : 0;
        for (std::size_t k = 1; ok && k < len; ++k) {
            if ((p[i + k] & 0xC0) != 0x80) ok = false;
            else cp = (cp << 6) | (p[i + k] & 0x3F);
        }
        // Refuses overlong forms such as C0 80, which decodes to 0 where two bytes need at least
        // 0x80, as well as values above the Unicode range and the surrogates.
        if (ok && (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))) ok = false;
        if (ok) {
            out.append(s.substr(i, len));
            i += len;
        } else {
            // These three bytes are U+FFFD, the replacement character, in UTF-8.
            out += "\xEF\xBF\xBD";
            ++i;
            // Skips the continuation bytes that belong to the bad sequence, at most len - 1 of
            // them, so it leaves a single mark. E2 82 41 becomes one mark followed by "A". With
            // len at 0 nothing is skipped, and each stray byte gets its own mark.
            while (i < n && (p[i] & 0xC0) == 0x80 && len > 1) { ++i; --len; }
        }
    }
    return out;
}

// A native path is a run of bytes that need not be UTF-8, so the text is for display; a path with
// replaced bytes no longer names the same file.
std::string display_path(const std::filesystem::path& path) { return utf8_lossy(path.native()); }

namespace validation {
// One issue of error severity is enough to fail, and the error then carries the complete list. An
// empty list or one with warnings alone succeeds, and the warnings are not passed on in the
// result, so a caller that wants them must read them from the list itself.
Result<void> into_result(const Issues& issues) {
    for (const auto& issue : issues)
        if (issue.severity == Severity::Error) return fail(CatalogError::validation(issues));
    return {};
}
} // namespace validation

} // namespace catalog_core
