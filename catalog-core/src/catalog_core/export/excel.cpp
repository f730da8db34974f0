/*
 * Turns a library into one Excel workbook of six sheets (works, editions, video, audio, subtitles,
 * files) through libxlsxwriter, and puts it at the target by way of a temporary file beside it.
 * Each sheet is described by an array of columns, each pairing a header key with a function that
 * makes the cell from a row. export_excel starts a sheet, writes its rows and finishes it, in that
 * order. SheetWriter carries the row count and the longest text of each column along, and
 * finish_sheet sets the filter and the widths from them. The row structs hold references only, so
 * the lookups and texts behind them must outlive the rows. A failure before the final rename
 * leaves the target as it was.
 */
#include "catalog_core/export/excel.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <memory>

#include <fmt/format.h>
#include <xlsxwriter.h>

#include "catalog_core/db/log.hpp"
#include "catalog_core/db/unfinished_writes.hpp"
#include "catalog_core/export/excel_render.hpp"
#include "catalog_core/export/backup.hpp"
#include "catalog_core/export/zip_io.hpp"
#include "catalog_core/text/unicode.hpp"

namespace fs = std::filesystem;

namespace catalog_core::excel {

namespace {

constexpr std::string_view kLogTarget = "catalog_core::export::excel";
constexpr std::string_view kIoContext = "Excel workbook";
constexpr lxw_color_t kHeaderColour = 0xDDE5F0;

using L = ExcelLabel;

CatalogError invalid(std::string text) { return CatalogError::with_text(ErrorKind::InvalidExport, std::move(text)); }

// Sorts the writer's codes in two: those about its output and temporary files, which writer_error
// reports as I/O errors with an errno, and the rest, which become InvalidExport with the place
// named. A code not listed here, such as LXW_ERROR_MEMORY_MALLOC_FAILED, falls into the second
// group.
bool is_file_error(lxw_error e) {
    switch (e) {
    case LXW_ERROR_CREATING_XLSX_FILE:
    case LXW_ERROR_CREATING_TMPFILE:
    case LXW_ERROR_READING_TMPFILE:
    case LXW_ERROR_ZIP_FILE_OPERATION:
    case LXW_ERROR_ZIP_PARAMETER_ERROR:
    case LXW_ERROR_ZIP_BAD_ZIP_FILE:
    case LXW_ERROR_ZIP_INTERNAL_ERROR:
    case LXW_ERROR_ZIP_FILE_ADD:
    case LXW_ERROR_ZIP_CLOSE: return true;
    default: return false;
    }
}

// `where` names the sheet (and cell) that the writer refused.
CatalogError writer_error(lxw_error e, int error_number, std::string_view where) {
    // An errno of 0 would read as success, so EIO stands in when the caller has none to give.
    if (is_file_error(e)) return CatalogError::io(kIoContext, ErrorCause::io(error_number ? error_number : EIO));
    return invalid(fmt::format("{}: {}", where, lxw_strerror(e)));
}

std::string sheet_place(std::string_view sheet) { return fmt::format("sheet \"{}\"", sheet); }

// Row and column count from zero, as the writer takes them: row 0, column 2 comes out as "C1", the
// name Excel shows.
std::string cell_place(std::string_view sheet, std::uint32_t row, std::uint16_t column) {
    char cell[LXW_MAX_CELL_NAME_LENGTH];
    lxw_rowcol_to_cell(cell, row, column);
    return fmt::format("sheet \"{}\", cell {}", sheet, cell);
}

// Excel's UTF-16 units of the longest line, the width a column needs for the text.
std::size_t longest_line(std::string_view text) {
    std::size_t longest = 0;
    std::size_t line = 0;
    for (unsigned char c : text) {
        if (c == '\n') {
            longest = std::max(longest, line);
            line = 0;
        } else if ((c & 0xC0) != 0x80) {
            // A lead byte of F0 or above starts a four-byte sequence, a code point past U+FFFF
            // that takes two UTF-16 units. Continuation bytes (10xxxxxx) were kept out by the
            // condition above. "né" is three bytes but counts 2.
            line += c >= 0xF0 ? 2 : 1;
        }
    }
    // The last line has no newline to close it, so it is compared here; "ab\nabcd" gives 4.
    return std::max(longest, line);
}

// Picks the number format: 12.0 is written plain, 12.5 with two decimals. write_row and
// number_length both ask this, so the measured width agrees with what is displayed.
bool has_fraction(double v) { return std::isnan(v) || std::trunc(v) != v; }

// Characters the number takes on the sheet, for the column width only: 1999 gives 4, and 7.5 is
// shown as "7.50", also 4.
std::size_t number_length(double v) {
    return (has_fraction(v) ? fmt::format("{:.2f}", v) : fmt::format("{:.0f}", v)).size();
}

// Frees a workbook without saving it, which is what the early returns of export_excel need. On the
// way to saving, the pointer is released first, because workbook_close frees the workbook itself.
struct WorkbookCloser {
    void operator()(lxw_workbook* wb) const {
        if (wb) lxw_workbook_free(wb);
    }
};
using WorkbookPtr = std::unique_ptr<lxw_workbook, WorkbookCloser>;

// The error_code overload does not throw on a failed removal; this runs in a destructor, where an
// escaping exception would end the program.
void remove_quietly(const fs::path& path) {
    std::error_code ec;
    fs::remove(path, ec);
}

// ---- cells

ExcelCell text(std::string s) {
    // An empty string becomes the empty cell, which write_row passes over, so absent and empty
    // texts look the same on the sheet.
    if (s.empty()) return {};
    return s;
}
ExcelCell text(std::string_view s) { return text(std::string(s)); }
ExcelCell text(const std::optional<std::string>& s) { return s ? text(*s) : ExcelCell{}; }
// Only an unset value is blank here; a stored 0 is written as 0, unlike in count below.
ExcelCell number(const std::optional<std::int32_t>& v) {
    if (!v) return {};
    return static_cast<double>(*v);
}
// Zero is left blank. A column that should show its zeros, such as EditionCount, builds its cell
// without this function.
ExcelCell count(std::size_t n) {
    if (n == 0) return {};
    return static_cast<double>(n);
}
// A false flag leaves the cell blank; there is no word for "no".
ExcelCell flag(const Lookups& l, bool set) { return set ? text(lookup_label(*l.options, L::Yes)) : ExcelCell{}; }
// The label of an enumeration value: the value keys follow the enumerations' orders.
template <class E>
ExcelCell value_word(const Lookups& l, ExcelLabel first, E value) {
    // Adds the value's position in its enumeration to the first label of its run, so the value at
    // position 2 of WorkKind takes the label two after KindMovie. The static_asserts below tie
    // each run's length to its enumeration.
    return text(lookup_label(*l.options, static_cast<ExcelLabel>(static_cast<std::size_t>(first) + static_cast<std::size_t>(value))));
}
// Checks at compile time that the labels from first to last are as many as the entries of E, and
// that the table of E follows declaration order: labels 10 to 13 cover four values. Without it, a
// newly added enumerator could make value_word run into the label of another enumeration. Only the
// count is compared, so the order of the labels inside a run must be kept in step by hand.
template <class E>
constexpr bool words_cover(ExcelLabel first, ExcelLabel last) {
    return static_cast<std::size_t>(last) - static_cast<std::size_t>(first) + 1 == enum_table_of<E>.entries.size() &&
           enum_table_of<E>.in_declaration_order();
}
static_assert(words_cover<WorkKind>(L::KindMovie, L::KindEpisode));
static_assert(words_cover<EditionNature>(L::NaturePhysical, L::NatureDigital));
static_assert(words_cover<EditionForm>(L::FormOriginal, L::FormEncode));
static_assert(words_cover<Ownership>(L::OwnershipOwned, L::OwnershipSold));
static_assert(words_cover<FileRole>(L::RoleMain, L::RoleOther));
static_assert(words_cover<Packaging>(L::PackagingKeepCase, L::PackagingOther));
static_assert(words_cover<Condition>(L::ConditionSealed, L::ConditionDamaged));
template <class E>
ExcelCell value_word(const Lookups& l, ExcelLabel first, const std::optional<E>& value) {
    return value ? value_word(l, first, *value) : ExcelCell{};
}

template <class Id>
ExcelCell names(const std::unordered_map<Id, std::string_view>& lookup, const std::vector<Id>& ids) {
    std::vector<std::string_view> parts;
    parts.reserve(ids.size());
    for (const auto& id : ids) {
        const auto found = lookup.find(id);
        // An id the lookup lacks goes in as an empty part instead of failing the export, so parts
        // stay one for one with the ids.
        parts.push_back(found != lookup.end() ? found->second : std::string_view());
    }
    return ids.empty() ? ExcelCell{} : text(joined(parts, kListSeparator));
}

// Names follow the order of the work's credits. Nothing is merged here: someone credited twice in
// the same role is passed on twice.
ExcelCell people(const Work& w, CreditRole role) {
    std::vector<std::string_view> parts;
    for (const auto& c : w.credits)
        if (c.role == role) parts.push_back(c.person_name);
    return text(joined(parts, kListSeparator));
}

// The first id of the provider wins, and the provider name must match exactly, letter case
// included.
ExcelCell external_id(const Work& w, std::string_view provider) {
    for (const auto& id : w.external_ids)
        if (id.provider == provider) return text(id.value);
    return {};
}

// Tracks without a language code are dropped, so the result may be shorter than the list and its
// indexes do not match the tracks. The views point into the tracks, which must outlive them.
template <class T>
std::vector<std::string_view> track_codes(const std::vector<T>& tracks) {
    std::vector<std::string_view> codes;
    for (const auto& t : tracks)
        if (t.language_code) codes.push_back(*t.language_code);
    return codes;
}

// Unlike track_codes, this keeps a slot for each track, empty when the track names no disc,
// because track_sheet uses the track's index to find its place.
template <class T>
std::vector<std::optional<Uuid>> disc_ids_of(const std::vector<T>& tracks) {
    std::vector<std::optional<Uuid>> ids;
    ids.reserve(tracks.size());
    for (const auto& t : tracks) ids.push_back(t.disc_id);
    return ids;
}

// ---- sheets: each column its header key and how its cell is made

template <class Row>
struct Column {
    ExcelLabel header;
    // A plain function pointer, so the lambdas in the tables below cannot capture; what a cell
    // needs has to come in through the Row.
    ExcelCell (*cell)(const Row&);
};

// Headers are taken from the same array that makes the cells, so moving or adding a column moves
// both together. The lists of wide columns go by position and have to be adjusted separately.
template <class Row, std::size_t N>
std::array<ExcelLabel, N> headers_of(const std::array<Column<Row>, N>& columns) {
    std::array<ExcelLabel, N> out{};
    for (std::size_t i = 0; i < N; ++i) out[i] = columns[i].header;
    return out;
}

struct WorkRow {
    const Lookups& l;
    const Work& w;
};

// Array order is sheet order. The size is spelled out: too many entries do not compile, but too
// few would leave a null cell pointer that write_cells would call, so change the number together
// with the list.
const std::array<Column<WorkRow>, 30> kWorkColumns{{
    {L::Title, [](const WorkRow& r) { return text(display_title(r.l, r.w.id)); }},
    {L::OriginalTitle, [](const WorkRow& r) { return text(r.w.original_title); }},
    {L::SortTitle, [](const WorkRow& r) { return text(r.w.sort_as); }},
    {L::Year, [](const WorkRow& r) { return number(r.w.year); }},
    {L::Kind, [](const WorkRow& r) { return value_word(r.l, L::KindMovie, r.w.kind); }},
    {L::Category,
     [](const WorkRow& r) {
         // A work without a category, or with one that has no path in the lookups, gets a blank
         // cell instead of an error.
         if (!r.w.category_id) return ExcelCell{};
         const auto found = r.l.category_paths.find(*r.w.category_id);
         return found != r.l.category_paths.end() ? text(found->second) : ExcelCell{};
     }},
    {L::Genres, [](const WorkRow& r) { return names(r.l.genres, r.w.genre_ids); }},
    {L::Tags, [](const WorkRow& r) { return names(r.l.tags, r.w.tag_ids); }},
    {L::Runtime, [](const WorkRow& r) { return number(r.w.runtime_min); }},
    {L::AspectRatio, [](const WorkRow& r) { return text(r.w.aspect_ratio); }},
    {L::Releases,
     [](const WorkRow& r) {
         std::string out;
         for (const auto& release : r.w.releases) {
             // Compares addresses, not contents, so two equal releases still get a separator
             // between them. This relies on the loop variable being a reference into the list.
             if (&release != &r.w.releases.front()) out += kListSeparator;
             out += release_text(*r.l.options, release);
         }
         return text(std::move(out));
     }},
    {L::Certification, [](const WorkRow& r) { return text(age_rating(*r.l.options, r.w)); }},
    {L::Countries,
     [](const WorkRow& r) {
         std::vector<std::string_view> parts;
         for (const auto& c : r.w.countries) parts.push_back(country_name(*r.l.options, c));
         return text(joined(parts, kListSeparator));
     }},
    {L::Studios,
     [](const WorkRow& r) {
         return text(joined(std::vector<std::string_view>(r.w.studios.begin(), r.w.studios.end()), kListSeparator));
     }},
    {L::OriginalLanguages,
     [](const WorkRow& r) {
         std::vector<std::string_view> parts;
         for (const auto& c : r.w.original_languages) parts.push_back(language_name(r.l, c));
         // The free-text language comes after the coded ones, and may be the only part.
         if (r.w.original_language_text) parts.push_back(*r.w.original_language_text);
         return text(joined(parts, kListSeparator));
     }},
    {L::Directors, [](const WorkRow& r) { return people(r.w, CreditRole::Director); }},
    {L::Writers, [](const WorkRow& r) { return people(r.w, CreditRole::Writer); }},
    {L::Cast, [](const WorkRow& r) { return people(r.w, CreditRole::Cast); }},
    {L::EditionCount,
     [](const WorkRow& r) {
         const auto found = r.l.edition_counts.find(r.w.id);
         // A work with no entry in the counts has no edition, and that is shown as 0 instead of a
         // blank.
         return ExcelCell{found != r.l.edition_counts.end() ? static_cast<double>(found->second) : 0.0};
     }},
    {L::PersonalRating,
     [](const WorkRow& r) {
         // The rating is stored in half steps: 7 becomes 3.5 and is displayed as 3.50, while 8
         // becomes a plain 4.
         return r.w.personal_rating ? ExcelCell{*r.w.personal_rating * 0.5} : ExcelCell{};
     }},
    {L::Liked, [](const WorkRow& r) { return flag(r.l, r.w.liked); }},
    {L::ViewingCount, [](const WorkRow& r) { return count(r.w.viewings.size()); }},
    {L::LastWatched,
     [](const WorkRow& r) {
         // Walks back from the end of the list and takes the first viewing that has a date. Dates
         // are not compared, so the result depends on the order of the list; with dated, dated,
         // undated it is the second one.
         for (auto v = r.w.viewings.rbegin(); v != r.w.viewings.rend(); ++v)
             if (v->watched_on) return text(*v->watched_on);
         return ExcelCell{};
     }},
    {L::Watchlist, [](const WorkRow& r) { return r.w.watchlist ? text(r.w.watchlist->added_on) : ExcelCell{}; }},
    {L::Tmdb, [](const WorkRow& r) { return external_id(r.w, "tmdb"); }},
    {L::Imdb, [](const WorkRow& r) { return external_id(r.w, "imdb"); }},
    {L::Overview, [](const WorkRow& r) { return text(r.w.overview); }},
    {L::Notes, [](const WorkRow& r) { return text(r.w.notes); }},
    {L::AddedAt, [](const WorkRow& r) { return ExcelCell{Timestamp{r.w.created_at}}; }},
    {L::OutsideCollection, [](const WorkRow& r) { return flag(r.l, r.w.outside_collection); }},
}};
// Column numbers counted from one, here Overview and Notes; finish_sheet takes one off to get the
// writer's index.
constexpr std::uint16_t kWorkWide[] = {27, 28};

// The works an edition holds and its label, made once per edition for every sheet that names it.
struct EditionRow {
    const Lookups& l;
    const Edition& e;
    const std::string& works;
    const std::string& label;
};

// HiddenFromShelf is on_shelf turned round, so its cell is filled only for editions kept off the
// shelf. DiscCount goes through count and is blank for an edition without discs. The array size
// must follow the list, as for the works.
const std::array<Column<EditionRow>, 31> kEditionColumns{{
    {L::Movie, [](const EditionRow& r) { return text(r.works); }},
    {L::Label, [](const EditionRow& r) { return text(r.e.label); }},
    {L::Medium, [](const EditionRow& r) { return text(r.e.medium); }},
    {L::Nature, [](const EditionRow& r) { return value_word(r.l, L::NaturePhysical, r.e.nature); }},
    {L::Form, [](const EditionRow& r) { return value_word(r.l, L::FormOriginal, r.e.form); }},
    {L::Ownership, [](const EditionRow& r) { return value_word(r.l, L::OwnershipOwned, r.e.ownership); }},
    {L::LentTo, [](const EditionRow& r) { return text(r.e.lent_to); }},
    {L::LentOn, [](const EditionRow& r) { return text(r.e.lent_on); }},
    {L::Publisher, [](const EditionRow& r) { return text(r.e.publisher); }},
    {L::Country,
     [](const EditionRow& r) { return r.e.country ? text(country_name(*r.l.options, *r.e.country)) : ExcelCell{}; }},
    {L::ReleaseDate, [](const EditionRow& r) { return text(r.e.release_date); }},
    {L::EanUpc, [](const EditionRow& r) { return text(r.e.ean_upc); }},
    {L::PurchaseDate, [](const EditionRow& r) { return text(r.e.purchase_date); }},
    {L::Price,
     [](const EditionRow& r) {
         // Cents become currency units: 1999 is written as 19.99, and 2000 as 20 without decimals.
         // A price of 0 is written, an unset one is blank.
         return r.e.purchase_price_cents ? ExcelCell{static_cast<double>(*r.e.purchase_price_cents) / 100.0}
                                         : ExcelCell{};
     }},
    {L::Currency, [](const EditionRow& r) { return text(r.e.currency); }},
    {L::Store, [](const EditionRow& r) { return text(r.e.store); }},
    {L::Packaging, [](const EditionRow& r) { return value_word(r.l, L::PackagingKeepCase, r.e.packaging); }},
    {L::Slipcover, [](const EditionRow& r) { return flag(r.l, r.e.slipcover); }},
    {L::CopyNumber, [](const EditionRow& r) { return text(r.e.copy_number); }},
    {L::Condition, [](const EditionRow& r) { return value_word(r.l, L::ConditionSealed, r.e.condition); }},
    {L::Location, [](const EditionRow& r) { return text(r.e.location); }},
    {L::HiddenFromShelf, [](const EditionRow& r) { return flag(r.l, !r.e.on_shelf); }},
    {L::DiscCount, [](const EditionRow& r) { return count(r.e.discs.size()); }},
    {L::Resolution,
     [](const EditionRow& r) {
         // There may be no main track; then this column and DynamicRange below both stay blank.
         const VideoTrack* main = main_video_track(r.e);
         return main ? text(main->resolution) : ExcelCell{};
     }},
    {L::DynamicRange,
     [](const EditionRow& r) {
         const VideoTrack* main = main_video_track(r.e);
         return main ? text(dynamic_range(*main)) : ExcelCell{};
     }},
    {L::AudioLanguages, [](const EditionRow& r) { return text(language_list(r.l, track_codes(r.e.audio_tracks))); }},
    {L::SubtitleLanguages,
     [](const EditionRow& r) { return text(language_list(r.l, track_codes(r.e.subtitle_tracks))); }},
    {L::Tags, [](const EditionRow& r) { return names(r.l.tags, r.e.tag_ids); }},
    {L::Bonus, [](const EditionRow& r) { return text(r.e.bonus_text); }},
    {L::Notes, [](const EditionRow& r) { return text(r.e.notes); }},
    {L::AddedAt, [](const EditionRow& r) { return ExcelCell{Timestamp{r.e.created_at}}; }},
}};
constexpr std::uint16_t kEditionWide[] = {27, 28};

// One row of a track or file sheet. It refers to the edition's row and to the entry but holds its
// place by value; it is built as a temporary for a single write_cells call.
template <class T>
struct EntryRow {
    const EditionRow& edition;
    const T& t;
    TrackPlace place;
};
using VideoRow = EntryRow<VideoTrack>;
using AudioRow = EntryRow<AudioTrack>;
using SubtitleRow = EntryRow<SubtitleTrack>;
using FileRow = EntryRow<MediaFile>;

// Column wants one plain function for each Row type, so the cells shared by the entry sheets are
// templates, instantiated by name in the tables.
template <class Row>
ExcelCell works_cell(const Row& r) {
    return text(r.edition.works);
}
template <class Row>
ExcelCell label_cell(const Row& r) {
    return text(r.edition.label);
}
template <class Row>
ExcelCell disc_cell(const Row& r) {
    // An entry that belongs to no numbered disc gets a blank cell, not 0.
    return r.place.disc ? ExcelCell{static_cast<double>(*r.place.disc)} : ExcelCell{};
}
template <class Row>
ExcelCell position_cell(const Row& r) {
    return static_cast<double>(r.place.position);
}
template <class Row>
ExcelCell language_cell(const Row& r) {
    return r.t.language_code ? text(language_name(r.edition.l, *r.t.language_code)) : ExcelCell{};
}

const std::array<Column<VideoRow>, 17> kVideoColumns{{
    {L::Movie, works_cell<VideoRow>},
    {L::Edition, label_cell<VideoRow>},
    {L::Disc, disc_cell<VideoRow>},
    {L::Position, position_cell<VideoRow>},
    {L::Codec, [](const VideoRow& r) { return text(r.t.codec); }},
    {L::Resolution, [](const VideoRow& r) { return text(r.t.resolution); }},
    {L::Width, [](const VideoRow& r) { return number(r.t.width); }},
    {L::Height, [](const VideoRow& r) { return number(r.t.height); }},
    {L::FrameRate, [](const VideoRow& r) { return text(r.t.frame_rate); }},
    {L::BitDepth, [](const VideoRow& r) { return number(r.t.bit_depth); }},
    {L::DynamicRange, [](const VideoRow& r) { return text(dynamic_range(r.t)); }},
    {L::ThreeD, [](const VideoRow& r) { return flag(r.edition.l, r.t.is3d); }},
    {L::Format3d, [](const VideoRow& r) { return text(r.t.format3d); }},
    {L::DvProfile, [](const VideoRow& r) { return text(r.t.dv_profile); }},
    {L::AspectRatio, [](const VideoRow& r) { return text(r.t.aspect_ratio); }},
    {L::Bitrate, [](const VideoRow& r) { return number(r.t.bitrate_kbps); }},
    {L::Notes, [](const VideoRow& r) { return text(r.t.notes); }},
}};

const std::array<Column<AudioRow>, 13> kAudioColumns{{
    {L::Movie, works_cell<AudioRow>},
    {L::Edition, label_cell<AudioRow>},
    {L::Disc, disc_cell<AudioRow>},
    {L::Position, position_cell<AudioRow>},
    {L::Language, language_cell<AudioRow>},
    {L::Variant, [](const AudioRow& r) { return text(r.t.language_variant); }},
    {L::Codec, [](const AudioRow& r) { return text(r.t.codec); }},
    {L::Channels, [](const AudioRow& r) { return text(r.t.channels); }},
    {L::ObjectFormat, [](const AudioRow& r) { return text(r.t.object_format); }},
    {L::Bitrate, [](const AudioRow& r) { return number(r.t.bitrate_kbps); }},
    {L::Commentary, [](const AudioRow& r) { return flag(r.edition.l, r.t.is_commentary); }},
    {L::AudioDescription, [](const AudioRow& r) { return flag(r.edition.l, r.t.is_audio_description); }},
    {L::Comment, [](const AudioRow& r) { return text(r.t.comment); }},
}};

const std::array<Column<SubtitleRow>, 11> kSubtitleColumns{{
    {L::Movie, works_cell<SubtitleRow>},
    {L::Edition, label_cell<SubtitleRow>},
    {L::Disc, disc_cell<SubtitleRow>},
    {L::Position, position_cell<SubtitleRow>},
    {L::Language, language_cell<SubtitleRow>},
    {L::Variant, [](const SubtitleRow& r) { return text(r.t.language_variant); }},
    {L::Format, [](const SubtitleRow& r) { return text(r.t.format); }},
    {L::Forced, [](const SubtitleRow& r) { return flag(r.edition.l, r.t.is_forced); }},
    {L::Sdh, [](const SubtitleRow& r) { return flag(r.edition.l, r.t.is_sdh); }},
    {L::SubtitleCommentary, [](const SubtitleRow& r) { return flag(r.edition.l, r.t.is_commentary); }},
    {L::Comment, [](const SubtitleRow& r) { return text(r.t.comment); }},
}};

// Files have a Disc column but no Position column, so of a file's place only the disc reaches the
// sheet.
const std::array<Column<FileRow>, 13> kFileColumns{{
    {L::Movie, works_cell<FileRow>},
    {L::Edition, label_cell<FileRow>},
    {L::Disc, disc_cell<FileRow>},
    {L::FileRole, [](const FileRow& r) { return value_word(r.edition.l, L::RoleMain, r.t.role); }},
    {L::CurrentName, [](const FileRow& r) { return text(r.t.current_name); }},
    {L::OriginalName, [](const FileRow& r) { return text(r.t.original_name); }},
    {L::ReleaseName, [](const FileRow& r) { return text(r.t.release_name); }},
    {L::Container, [](const FileRow& r) { return text(r.t.container); }},
    {L::SizeGb, [](const FileRow& r) { return r.t.size_bytes ? ExcelCell{size_gb(*r.t.size_bytes)} : ExcelCell{}; }},
    {L::Hashes, [](const FileRow& r) { return text(hash_lines(r.t.hashes)); }},
    {L::Locations, [](const FileRow& r) { return text(location_lines(r.t.locations)); }},
    {L::Links, [](const FileRow& r) { return text(link_lines(r.t.links)); }},
    {L::Notes, [](const FileRow& r) { return text(r.t.notes); }},
}};
constexpr std::uint16_t kFileWide[] = {10, 11};

template <class Row, std::size_t N>
Result<void> write_cells(SheetWriter& writer, const std::array<Column<Row>, N>& columns, const Row& row,
                         std::vector<ExcelCell>& cells) {
    // `cells` is the caller's buffer, kept from row to row to reuse its storage. Clearing it first
    // makes the row exactly as long as the header.
    cells.clear();
    for (const auto& c : columns) cells.push_back(c.cell(row));
    return write_row(writer, cells);
}

// Brings the column table down to a span of header keys, so that add_sheet need not be a template.
// The local array may go afterwards, as the writer keeps only the number of headers.
template <class Row, std::size_t N>
Result<SheetWriter> start_sheet(lxw_workbook* wb, const Formats& formats, const ExcelOptions& options, ExcelLabel key,
                                const std::array<Column<Row>, N>& columns, std::vector<std::string>& names) {
    const auto headers = headers_of(columns);
    return add_sheet(wb, formats, options, key, headers, names);
}

// The video, audio or subtitle sheet: each edition's tracks of one list, in list order.
template <class T, std::size_t N, class Tracks>
Result<void> track_sheet(lxw_workbook* wb, const Formats& formats, const ExcelOptions& options, ExcelLabel key,
                         const std::array<Column<EntryRow<T>>, N>& columns, std::vector<std::string>& names,
                         const std::vector<EditionRow>& editions, Tracks tracks_of) {
    // The sheet is made before looking at the editions, so a library without such tracks still
    // gets it, with its header row alone.
    auto sheet = TRY(start_sheet(wb, formats, options, key, columns, names));
    std::vector<ExcelCell> cells;
    for (const auto& edition : editions) {
        const std::vector<T>& tracks = tracks_of(edition.e);
        if (tracks.empty()) continue;
        // Places are worked out for the whole list in one call, and places[i] belongs to
        // tracks[i].
        const auto places = track_places(edition.e.discs, disc_ids_of(tracks));
        for (std::size_t i = 0; i < tracks.size(); ++i)
            TRY(write_cells(sheet, columns, EntryRow<T>{edition, tracks[i], places[i]}, cells));
    }
    // No column has a set width here; each is fitted to its content.
    return finish_sheet(sheet, {});
}

} // namespace

// Counts the whole text, newlines included, as Excel counts against its limits: a two- or
// three-byte character is one unit, a four-byte one is two. longest_line uses the same rule but
// measures line by line.
std::size_t utf16_length(std::string_view text) {
    std::size_t n = 0;
    for (unsigned char c : text)
        if ((c & 0xC0) != 0x80) n += c >= 0xF0 ? 2 : 1;
    return n;
}

// Makes a sheet name from a label by dropping the characters Excel forbids in one: "Audio/Video"
// becomes "AudioVideo". A label made up of nothing else gives an empty name, which add_sheet
// refuses.
std::string sheet_name(std::string_view label) {
    std::string out;
    std::size_t kept = 0;
    // The limit is on characters kept, so dropped ones do not use it up.
    for (std::size_t pos = 0; pos < label.size() && kept < kMaxSheetName;) {
        const std::size_t start = pos;
        const char32_t cp = text::next_code_point(label, pos);
        // The range test has to come before the cast: U+012F cut down to one byte would be 0x2F, a
        // slash, and the letter would be lost.
        if (cp < 0x80 && std::string_view("[]:*?/\\").find(static_cast<char>(cp)) != std::string_view::npos) continue;
        // Copies the label's own bytes between the two positions, with no re-encoding.
        out.append(label.substr(start, pos - start));
        ++kept;
    }
    return out;
}

// Replaces the last extension or adds one: "films.xlsx" and "films" both give
// "films.xlsx.partial". The folder stays the same, which keeps the final rename within one file
// system.
fs::path partial_path(const fs::path& target) {
    fs::path out = target;
    out.replace_extension("xlsx.partial");
    return out;
}

// A little room beyond the text: length 10 gives a width of 12. The cap of 255 is the widest
// column Excel allows, reached from length 231 on.
double fitted_width(std::size_t length) { return std::min(255.0, 1.1 * static_cast<double>(length) + 1.0); }

Result<SheetWriter> add_sheet(lxw_workbook* workbook, const Formats& formats, const ExcelOptions& options,
                              ExcelLabel sheet, std::span<const ExcelLabel> headers,
                              std::vector<std::string>& names_so_far) {
    std::string name = sheet_name(lookup_label(options, sheet));
    // Built now because the name is moved into the writer further down.
    const std::string place = sheet_place(name);
    // The writer counts characters where Excel counts UTF-16 units, and compares names in ASCII
    // case only: both limits are checked here as Excel applies them.
    if (name.empty()) return fail(invalid(place + ": Worksheet name cannot be blank."));
    // sheet_name cuts by code points, so a name with characters past U+FFFF can still be too long
    // in Excel's units.
    if (utf16_length(name) > kMaxSheetName) return fail(writer_error(LXW_ERROR_SHEETNAME_LENGTH_EXCEEDED, 0, place));
    // names_so_far holds lower-cased names, so "Files" and "FILES" collide. The caller must pass
    // the same list for every sheet of a workbook.
    const std::string lower = text::to_lower(name);
    if (std::find(names_so_far.begin(), names_so_far.end(), lower) != names_so_far.end())
        return fail(writer_error(LXW_ERROR_SHEETNAME_ALREADY_USED, 0, place));
    // Validated first: the adding call would print its refusal on standard error.
    if (const lxw_error e = workbook_validate_sheet_name(workbook, name.c_str()); e != LXW_NO_ERROR)
        return fail(writer_error(e, 0, place));
    lxw_worksheet* ws = workbook_add_worksheet(workbook, name.c_str());
    if (!ws) return fail(writer_error(LXW_ERROR_MEMORY_MALLOC_FAILED, 0, place));
    names_so_far.push_back(lower);

    // `rows` starts at 0 and counts data rows only; the header in row 0 is not among them.
    SheetWriter writer{ws, formats, std::move(name), 0, static_cast<std::uint16_t>(headers.size()),
                       std::vector<std::size_t>(headers.size(), 0)};
    for (std::size_t i = 0; i < headers.size(); ++i) {
        const std::string label(lookup_label(options, headers[i]));
        const auto column = static_cast<std::uint16_t>(i);
        if (utf16_length(label) > kMaxCellText)
            return fail(writer_error(LXW_ERROR_MAX_STRING_LENGTH_EXCEEDED, 0, cell_place(writer.name, 0, column)));
        if (const lxw_error e = worksheet_write_string(ws, 0, column, label.c_str(), formats.header); e != LXW_NO_ERROR)
            return fail(writer_error(e, errno, cell_place(writer.name, 0, column)));
        // The header sets the starting width, so a column is never fitted narrower than its own
        // heading.
        writer.widths[i] = longest_line(label);
    }
    // Freezes the one row above row 1 and no column, so the headers stay in view while scrolling.
    worksheet_freeze_panes(ws, 1, 0);
    return writer;
}

Result<void> write_row(SheetWriter& writer, std::span<const ExcelCell> cells) {
    // The header has row 0, so the first call writes row 1. `rows` is therefore both the number of
    // data rows and the index of the last one, which finish_sheet relies on. A row of blank cells
    // still takes its place.
    const std::uint32_t row = writer.rows + 1;
    writer.rows = row;
    for (std::size_t i = 0; i < cells.size(); ++i) {
        const auto column = static_cast<std::uint16_t>(i);
        lxw_error e = LXW_NO_ERROR;
        std::size_t length = 0;
        if (const auto* s = std::get_if<std::string>(&cells[i])) {
            // A text over the limit fails the export and names the cell; it is not cut short.
            if (utf16_length(*s) > kMaxCellText)
                return fail(writer_error(LXW_ERROR_MAX_STRING_LENGTH_EXCEEDED, 0, cell_place(writer.name, row, column)));
            e = worksheet_write_string(writer.sheet, row, column, s->c_str(), nullptr);
            length = longest_line(*s);
        } else if (const auto* v = std::get_if<double>(&cells[i])) {
            e = worksheet_write_number(writer.sheet, row, column, *v, has_fraction(*v) ? writer.formats.number : nullptr);
            length = number_length(*v);
        } else if (const auto* t = std::get_if<Timestamp>(&cells[i])) {
            // The timestamp is in milliseconds and the writer takes seconds, so 1500 becomes 1.
            // The time of day stays in the cell's value; the format shows only the date.
            e = worksheet_write_unixtime(writer.sheet, row, column, t->ms / 1000, writer.formats.date);
            length = 10; // yyyy-mm-dd
        } else {
            // An empty cell writes nothing and leaves the column's width alone.
            continue;
        }
        if (e != LXW_NO_ERROR) return fail(writer_error(e, errno, cell_place(writer.name, row, column)));
        // The guard covers a row longer than the header: its extra cells are written but have no
        // width to update.
        if (i < writer.widths.size()) writer.widths[i] = std::max(writer.widths[i], length);
    }
    return {};
}

// To be called once, after the last row, since the filter range and the widths come from what was
// written. Fitted widths are set first and the wide columns after them, so that the fixed width
// replaces the fitted one.
Result<void> finish_sheet(SheetWriter& writer, std::span<const std::uint16_t> wide_columns) {
    const std::string place = sheet_place(writer.name);
    // With no data rows there is nothing to filter. Otherwise the range runs from the header to
    // the last row: 3 rows of 30 columns give A1:AD4.
    if (writer.rows > 0) {
        // Without the test, zero columns would wrap round to 65535.
        const auto last = static_cast<std::uint16_t>(writer.columns > 0 ? writer.columns - 1 : 0);
        if (const lxw_error e = worksheet_autofilter(writer.sheet, 0, 0, writer.rows, last); e != LXW_NO_ERROR)
            return fail(writer_error(e, 0, place));
    }
    for (std::size_t i = 0; i < writer.widths.size(); ++i) {
        if (writer.widths[i] == 0) continue;
        const auto column = static_cast<std::uint16_t>(i);
        if (const lxw_error e = worksheet_set_column(writer.sheet, column, column, fitted_width(writer.widths[i]), nullptr);
            e != LXW_NO_ERROR)
            return fail(writer_error(e, 0, place));
    }
    for (const auto wide : wide_columns) {
        // The list counts from one and the writer from zero, so 27 means index 26. An entry of 0
        // would wrap round.
        const auto column = static_cast<std::uint16_t>(wide - 1);
        if (const lxw_error e = worksheet_set_column(writer.sheet, column, column, kWideColumn, nullptr); e != LXW_NO_ERROR)
            return fail(writer_error(e, 0, place));
    }
    return {};
}

Result<void> export_excel(const exports::LibraryData& data, const std::vector<Language>& languages,
                          const ExcelOptions& options, const fs::path& target) {
    // Rows and sheet orders below refer to this object, so it lives for the whole function.
    const Lookups l = build_lookups(data, languages, options);

    const fs::path partial = partial_path(target);
    const auto noted = unfinished_writes::note(partial); // dropped after the file was renamed or removed
    // The workbook is saved into a file opened here, never one a link at the partial name points to:
    // libxlsxwriter opens the name it is given with fopen, so it gets our descriptor's own name.
    struct Partial {
        const fs::path& path;
        int fd = -1;
        bool keep = false;
        // Runs on each way out once the struct exists. The file is removed only if this export
        // created it: with fd still -1, whatever stands at the name belongs to someone else and is
        // left alone. The workbook is declared later and so is freed before this runs.
        ~Partial() {
            if (fd >= 0) ::close(fd);
            if (!keep && fd >= 0) remove_quietly(path);
        }
    } own{partial};
    auto created = backup::create_exclusive(partial);
    if (!created) {
        // A system cause is carried over under the workbook's own context; an error without one is
        // passed on unchanged.
        const ErrorCause* cause = created.error().cause();
        return fail(cause ? CatalogError::io(kIoContext, *cause) : std::move(created).error());
    }
    own.fd = *created;
    backup::testing::reached("partial file made");
    // On Linux this path opens the very file behind the descriptor, even if the partial name has
    // since come to mean another file. The descriptor must stay open until the workbook is saved.
    const std::string written_to = "/proc/self/fd/" + std::to_string(own.fd);
    // A bare file name has an empty parent path, and "." stands for the current folder.
    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    // libxlsxwriter's temporary files go beside the target, not into a shared /tmp that may be small.
    std::string tmpdir = folder.string();
    lxw_workbook_options opts{};
    // Cells stay in memory until the workbook is closed, so memory use grows with the library.
    opts.constant_memory = LXW_FALSE;
    opts.tmpdir = tmpdir.data();
    opts.use_zip64 = LXW_TRUE;
    WorkbookPtr wb(workbook_new_opt(written_to.c_str(), &opts));
    if (!wb) return fail(writer_error(LXW_ERROR_MEMORY_MALLOC_FAILED, 0, "workbook"));

    // The formats belong to the workbook and are freed with it.
    Formats formats{workbook_add_format(wb.get()), workbook_add_format(wb.get()), workbook_add_format(wb.get())};
    if (!formats.header || !formats.date || !formats.number)
        return fail(writer_error(LXW_ERROR_MEMORY_MALLOC_FAILED, 0, "workbook"));
    format_set_bold(formats.header);
    format_set_bg_color(formats.header, kHeaderColour);
    format_set_num_format(formats.date, "yyyy-mm-dd");
    format_set_num_format(formats.number, "0.00");

    // Shared by all six sheets, so that add_sheet can find a name used twice.
    std::vector<std::string> names;
    std::vector<ExcelCell> cells;

    // Sheets appear in the workbook in the order they are started here.
    auto works = TRY(start_sheet(wb.get(), formats, options, L::SheetMovies, kWorkColumns, names));
    for (const Work* w : l.work_order) TRY(write_cells(works, kWorkColumns, WorkRow{l, *w}, cells));
    TRY(finish_sheet(works, kWorkWide));

    std::vector<std::string> edition_works_texts;
    std::vector<std::string> edition_labels;
    // The texts are made in full before any row refers to them: EditionRow holds references to
    // these strings, and a vector that grew later would move them.
    edition_works_texts.reserve(l.edition_order.size());
    edition_labels.reserve(l.edition_order.size());
    for (const Edition* e : l.edition_order) {
        edition_works_texts.push_back(edition_works(l, *e));
        edition_labels.push_back(edition_label(options, *e));
    }
    std::vector<EditionRow> editions;
    editions.reserve(l.edition_order.size());
    for (std::size_t i = 0; i < l.edition_order.size(); ++i)
        editions.push_back(EditionRow{l, *l.edition_order[i], edition_works_texts[i], edition_labels[i]});

    auto edition_sheet = TRY(start_sheet(wb.get(), formats, options, L::SheetEditions, kEditionColumns, names));
    for (const auto& e : editions) TRY(write_cells(edition_sheet, kEditionColumns, e, cells));
    TRY(finish_sheet(edition_sheet, kEditionWide));

    // The lambda spells out a reference as its result; a plain lambda would return the track list
    // by value and copy it for each edition.
    TRY(track_sheet<VideoTrack>(wb.get(), formats, options, L::SheetVideo, kVideoColumns, names, editions,
                                [](const Edition& e) -> const auto& { return e.video_tracks; }));
    TRY(track_sheet<AudioTrack>(wb.get(), formats, options, L::SheetAudio, kAudioColumns, names, editions,
                                [](const Edition& e) -> const auto& { return e.audio_tracks; }));
    TRY(track_sheet<SubtitleTrack>(wb.get(), formats, options, L::SheetSubtitles, kSubtitleColumns, names, editions,
                                   [](const Edition& e) -> const auto& { return e.subtitle_tracks; }));

    // Written by hand and not through track_sheet, since a file's disc comes from disc_number and
    // its row has no position to work out.
    auto files = TRY(start_sheet(wb.get(), formats, options, L::SheetFiles, kFileColumns, names));
    for (const auto& e : editions)
        for (const auto& f : e.e.files)
            TRY(write_cells(files, kFileColumns, FileRow{e, f, {disc_number(e.e.discs, f.disc_id), 1}}, cells));
    TRY(finish_sheet(files, kFileWide));

    // Saving frees the workbook whatever its outcome.
    errno = 0;
    const lxw_error saved = workbook_close(wb.release());
    // Taken at once, before another call can overwrite it. It was cleared just before saving, so a
    // value here does not stem from an earlier step.
    const int save_errno = errno;
    if (saved != LXW_NO_ERROR) return fail(writer_error(saved, save_errno, "workbook"));
    // On stable storage before it takes the target's name, and only our own file takes it.
    if (::fsync(own.fd) != 0) return fail(CatalogError::io(kIoContext, ErrorCause::io(errno ? errno : EIO)));
    // The rename below goes by name, not by descriptor, so the name must still lead to the file
    // that was written and synced. If it does not, the export fails and the target is not touched.
    if (!backup::names_file(partial, own.fd)) {
        own.keep = true; // what stands at the name now is not ours
        return fail(CatalogError::io_at(partial, ErrorCause::io(EEXIST)));
    }
    std::error_code ec;
    // Both names are in the same folder, so on POSIX the rename replaces an existing target in one
    // step, and a reader finds either the old workbook or the whole new one.
    fs::rename(partial, target, ec);
    if (ec) return fail(CatalogError::io_at(target, ErrorCause::io(ec)));
    // The partial name is no longer ours after the rename; without this the destructor would try
    // to remove whatever had taken it since.
    own.keep = true;
    db::log::write(kLogTarget, db::log::Level::Info, "Excel export written",
                   {{"path", target}, {"works", static_cast<std::uint64_t>(l.work_order.size())}});
    return {};
}

} // namespace catalog_core::excel
