/*
 * Checks the catalogue's error values: their kind, short code, message, debug form and the data
 * they carry. Errors are built through the factory functions, and what the accessors give back is
 * compared with literal text, so a changed wording or code shows up here. The large table also
 * guards the enumeration, because a row's place in it must equal the number of its kind. Smaller
 * tests cover the early return of TRY, the words for kinds of record, and texts with quotes or
 * bytes that are not UTF-8.
 */
#include "catalog_core/error.hpp"

#include <gtest/gtest.h>

using namespace catalog_core;

// The debug text of the issue list is part of the message. The severity in it comes from the
// function that made the issue: Issue::error gives "Error", while Issue::warning gives "Warning"
// in the table further down.
TEST(CatalogError, ValidationMessageListsIssuesInDebugForm) {
    auto e = CatalogError::validation({Issue::error("items", IssueCode::Required)});
    EXPECT_EQ(e.code(), "validation");
    EXPECT_EQ(e.message(), R"(validation failed: [Issue { path: "items", code: Required, severity: Error }])");
}

// Warnings alone give a value. One error fails the whole list, and the warnings beside it stay in
// the failure: one warning and one error go in, and issues() holds 2.
TEST(CatalogError, IntoResultPassesWarningsOnly) {
    EXPECT_TRUE(validation::into_result({Issue::warning("lentOn", IssueCode::Inconsistent)}).has_value());
    auto r = validation::into_result({Issue::warning("a", IssueCode::Duplicate), Issue::error("b", IssueCode::Required)});
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().issues().size(), 2u);
}

// Fails on odd numbers, so the caller's starting value decides at which step of a chain the error
// appears.
static Result<int> half(int v) {
    if (v % 2) return fail(CatalogError::plain(ErrorKind::Busy));
    return v / 2;
}
// TRY yields the value of a good result and otherwise returns the error from quarter at once. For
// 8 the halves are 4 and then 2. For 6 the first half is 3, which is odd, so the second TRY is the
// one that passes "busy" on.
static Result<int> quarter(int v) {
    int h = TRY(half(v));
    return TRY(half(h));
}

TEST(CatalogError, TryPropagates) {
    EXPECT_EQ(*quarter(8), 2);
    EXPECT_EQ(quarter(6).error().code(), "busy");
}

TEST(CatalogError, EveryVariantHasItsCodeAndMessage) {
    using K = ErrorKind;
    struct Case {
        CatalogError error;
        std::string_view code;
        std::string_view message;
    };
    // The three helpers fix the payload to "x", to "/lib/a" or to nothing, so an expected message
    // shows exactly where its payload lands.
    auto text = [](K k) { return CatalogError::with_text(k, "x"); };
    auto path = [](K k) { return CatalogError::with_path(k, "/lib/a"); };
    auto plain = [](K k) { return CatalogError::plain(k); };
    // Rows stand in the order of ErrorKind, since the loop below compares the row number with the
    // kind. A kind added in the middle of the enumeration needs its row at the same place here.
    const Case cases[] = {
        {CatalogError::io("/lib/a", ErrorCause::io_message("denied")), "io", "I/O error on /lib/a: denied"},
        {CatalogError::invalid_settings("/c/settings.json", ErrorCause::json("expected value", 1, 2)), "settings.invalid",
         "invalid settings file /c/settings.json: expected value"},
        {CatalogError::database(ErrorCause::sqlite(19, "UNIQUE constraint failed: work.id")), "db",
         "database error: UNIQUE constraint failed: work.id"},
        {CatalogError::schema_too_new(44, 43), "db.schema_too_new", "database schema version 44 is newer than supported version 43"},
        {CatalogError::broken_migration(12, 3), "db.migration", "migration 12 left 3 broken references and was undone"},
        {CatalogError::not_found("edition", "0190a6f2-3b4c-7d5e-8f60-123456789abc"), "not_found",
         "edition 0190a6f2-3b4c-7d5e-8f60-123456789abc not found"},
        {CatalogError::validation({Issue::warning("year", IssueCode::OutOfRange), Issue::error("items", IssueCode::Required)}),
         "validation",
         R"(validation failed: [Issue { path: "year", code: OutOfRange, severity: Warning }, Issue { path: "items", code: Required, severity: Error }])"},
        {text(K::WorkHasChildren), "work.has_children", "work x still has seasons or episodes"},
        {text(K::WorkInUse), "work.in_use", "x is listed in an edition"},
        {plain(K::MergeNotMovies), "work.merge_movies", "only live movies can be merged"},
        {plain(K::UnsupportedImage), "image.unsupported", "unsupported image format"},
        {text(K::ImageDownload), "image.download", "image download failed: x"},
        {plain(K::NotAnImageAddress), "image.page", "the address is a web page, not an image"},
        {CatalogError::image("bad header"), "image.invalid", "invalid image: bad header"},
        {text(K::InvalidBackup), "backup.invalid", "invalid backup: x"},
        {text(K::InvalidSheet), "import.unreadable", "unreadable spreadsheet: x"},
        {plain(K::UnknownImport), "import.unknown_format", "not a collection export this app reads"},
        {plain(K::LibraryExport), "import.library_export", "a whole library export, imported from the settings"},
        {text(K::InvalidExport), "export.invalid", "invalid export: x"},
        {plain(K::Cancelled), "cancelled", "cancelled"},
        {plain(K::Busy), "busy", "busy"},
        {plain(K::MediaInfoMissing), "mediainfo.missing", "MediaInfo is not available"},
        {text(K::MediaInfo), "mediainfo.failed", "MediaInfo failed: x"},
        {plain(K::NotADisc), "media.not_a_disc", "not a disc (no BDMV or VIDEO_TS folder)"},
        {text(K::Corrupted), "db.corrupted", "database integrity check failed: x"},
        {text(K::Network), "network", "network error: x"},
        {text(K::Source), "source.failed", "x"},
        {path(K::LibraryMissing), "library.missing", "library folder /lib/a not found"},
        {path(K::NotALibrary), "library.not_a_library", "/lib/a holds no library (catalog.db)"},
        {path(K::LibraryExists), "library.exists", "/lib/a already exists"},
        {path(K::NetworkLocation), "library.network", "/lib/a is on a network share"},
        {path(K::InvalidLocation), "library.invalid_location", "/lib/a cannot hold a library"},
        {path(K::CopyMismatch), "library.copy_mismatch", "copy of /lib/a differs from the original"},
        {plain(K::LibraryUnavailable), "library.unavailable", "no library is open"},
        {plain(K::LibraryChanged), "library.changed", "another library was opened meanwhile"},
        {plain(K::SampleNone), "sample.none", "no sample library is published"},
        {plain(K::SampleAppTooOld), "sample.app_too_old", "the sample library needs a newer version of the app"},
        {plain(K::SampleDamaged), "sample.damaged", "the sample library downloaded is damaged"},
        {plain(K::SyncClock), "sync.clock", "a device's clock is more than a minute off"},
        {text(K::SyncFormat), "sync.format", "unreadable sync data: x"},
        {plain(K::SyncAppTooOld), "sync.app_too_old", "the synced library needs a newer version of the app"},
        {plain(K::SyncOff), "sync.off", "this library does not sync"},
        {plain(K::SyncOn), "sync.on", "this library already syncs"},
        {plain(K::SyncExists), "sync.exists", "a library already syncs there"},
        {plain(K::SyncNone), "sync.none", "no library syncs there"},
        {plain(K::SyncOther), "sync.other", "another library syncs there"},
        {plain(K::SyncCopied), "sync.copied", "this library was copied or restored since it last synced"},
        {plain(K::SyncIncomplete), "sync.incomplete", "changes from another device are still arriving"},
        {path(K::SyncFolderMissing), "sync.folder_missing", "sync folder /lib/a not found"},
        {plain(K::SyncSample), "sync.sample", "the sample library does not sync"},
        {plain(K::SyncAuth), "sync.auth", "the sync server refuses the credentials"},
        {text(K::SyncUnreachable), "sync.unreachable", "the sync server cannot be reached: x"},
        {plain(K::SyncFull), "sync.full", "no room left on the sync server"},
        {CatalogError::sync_server(503), "sync.server", "the sync server answered 503"},
        {text(K::SyncServerFolderMissing), "sync.server_folder_missing", "x not found on the sync server"},
        {plain(K::SyncServiceUnavailable), "sync.service_unavailable", "this version of the app cannot connect to this service"},
        {plain(K::SyncNotGranted), "sync.not_granted", "the online account did not give access"},
        {plain(K::SyncReconnect), "sync.reconnect", "the online account no longer gives access"},
        {plain(K::SyncOtherAccount), "sync.other_account", "another online account than the one synced"},
        {plain(K::SyncTooOld), "sync.too_old", "this device was away from sync for too long"},
        {plain(K::SyncForgotten), "sync.forgotten", "this device was forgotten by another one"},
        {text(K::Secrets), "secrets", "the credential store could not be used: x"},
        {path(K::SyncNotAFolder), "sync.not_a_folder", "/lib/a is a file, not a folder"},
    };
    // Stops before the loop when the number of rows and kinds differ. The loop walks the rows, so
    // a kind added at the end of the enumeration without a row would otherwise go unnoticed.
    ASSERT_EQ(std::size(cases), kErrorKindCount);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        // The code is printed on failure because the row number alone says little. When a row is
        // missing in the middle, the first code printed marks the place where the order breaks.
        EXPECT_EQ(static_cast<std::size_t>(c.error.kind()), i) << c.code;
        EXPECT_EQ(c.error.code(), c.code);
        // code_of works from the kind alone, without an error at hand, and has to agree with the
        // code the error itself gives.
        EXPECT_EQ(CatalogError::code_of(c.error.kind()), c.code);
        EXPECT_EQ(c.error.message(), c.message) << c.code;
        // Four rows carry an underlying cause: 0, 1 and 2 (I/O, settings, database) and 13
        // (invalid image). The other rows must return a null cause. These are places in the table,
        // so a kind inserted before one of them shifts the numbers here as well.
        const bool wraps = i == 0 || i == 1 || i == 2 || i == 13;
        EXPECT_EQ(c.error.cause() != nullptr, wraps) << c.code;
    }
}

// Any other kind word is refused where the program is built (EntityWord's constructor).
static_assert(!entity_word("works") && !entity_word("Work") && !entity_word("") && !entity_word("sync") &&
              !entity_word(std::string_view("work\0", 5)) && !entity_word("sync log entry "));

TEST(CatalogError, NotFoundKeepsEachKindWordAsTheTablesOwnText) {
    for (const auto word : kEntityWords) {
        SCOPED_TRACE(word);
        // The copy has a buffer of its own with equal text. Comparing data pointers then shows
        // whether the returned view points into the table or into the argument, which may be gone
        // before the error is.
        const std::string copy(word);
        // A missing word has to end the test here, because the next line dereferences the
        // optional.
        ASSERT_EQ(entity_word(copy), word);
        EXPECT_EQ(entity_word(copy)->data(), word.data()); // static text, never the caller's buffer
    }
    struct Case {
        CatalogError error;
        std::string_view entity;
        std::string message;
    };
    // Words of several parts must come through whole, both from entity() and at the start of the
    // message.
    const std::vector<Case> cases = {
        {CatalogError::not_found("file", "f1"), "file", "file f1 not found"},
        {CatalogError::not_found("sync device", "d7"), "sync device", "sync device d7 not found"},
        {CatalogError::not_found("sync log entry", "12"), "sync log entry", "sync log entry 12 not found"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.error.entity(), c.entity);
        EXPECT_EQ(c.error.message(), c.message);
    }
}

TEST(CatalogError, EdgeCasesOfMessagesAndCodes) {
    // The message of a Source error is its text and nothing more, so an empty text gives an empty
    // message. The code still tells what happened.
    EXPECT_EQ(CatalogError::with_text(ErrorKind::Source, "").message(), "");
    EXPECT_EQ(CatalogError::with_text(ErrorKind::Source, "").code(), "source.failed");
    // The code depends on the kind of error and not on the kind of record, so a missing work and a
    // missing edition share one code.
    EXPECT_EQ(CatalogError::not_found("work", "a").code(), CatalogError::not_found("edition", "b").code());
    // A path that is not UTF-8 is shown with U+FFFD; the stored path keeps its bytes.
    auto e = CatalogError::with_path(ErrorKind::LibraryMissing, std::filesystem::path("/lib/\xff" "x"));
    // The single byte FF becomes the three bytes EF BF BD, and the x after it is kept. Only the
    // message is altered: the path compared next still has the FF.
    EXPECT_EQ(e.message(), "library folder /lib/\xEF\xBF\xBDx not found");
    EXPECT_EQ(e.path().native(), "/lib/\xffx");
    // The debug form follows the payload: the bare kind name without one, the quoted and escaped
    // text in parentheses for a text, and named fields in braces for the schema versions.
    EXPECT_EQ(CatalogError::plain(ErrorKind::SyncAuth).debug(), "SyncAuth");
    EXPECT_EQ(CatalogError::with_text(ErrorKind::Network, "a\"b").debug(), R"(Network("a\"b"))");
    EXPECT_EQ(CatalogError::schema_too_new(44, 43).debug(), "SchemaTooNew { found: 44, supported: 43 }");
}
