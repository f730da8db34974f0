// The Letterboxd export reader.
#include "catalog_core/import/letterboxd.hpp"

#include <charconv>
#include <cmath>
#include <fstream>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include <fmt/format.h>

#include "catalog_core/import/csv.hpp"
#include "catalog_core/import/file_bytes.hpp"
#include "catalog_core/regular_file.hpp"
#include "catalog_core/import/sheet_table.hpp"
#include "catalog_core/import/values.hpp"
#include "catalog_core/import/zip_reader.hpp"
#include "catalog_core/text/unicode.hpp"

namespace catalog_core::letterboxd {

namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";

// Names must match exactly, case and spaces included; of two equal headers the first wins.
std::optional<std::size_t> column(const std::vector<std::string>& header, std::string_view name) {
    for (std::size_t i = 0; i < header.size(); ++i) {
        if (header[i] == name) return i;
    }
    return std::nullopt;
}

// Where one CSV keeps what the reader looks for. Letterboxd's import layout (which our diary export
// writes) names its date "WatchedDate", its name "Title" and its link "LetterboxdURI"; such a file is
// read as a diary too.
struct Columns {
    std::optional<std::size_t> name, year, tmdb, imdb, uri, watched_date, rating, rating10, review;
    bool import_layout = false; // "WatchedDate" in the header: the film keys of diary entries stay

    // The layout is settled first because "Title" and "LetterboxdURI" are accepted only beside
    // "WatchedDate". Without that condition any sheet with a "Title" column would seem to name
    // films.
    explicit Columns(const std::vector<std::string>& header) {
        import_layout = column(header, "WatchedDate").has_value();
        name = column(header, "Name");
        if (!name && import_layout) name = column(header, "Title");
        uri = column(header, "Letterboxd URI");
        if (!uri && import_layout) uri = column(header, "LetterboxdURI");
        watched_date = column(header, "Watched Date");
        if (!watched_date) watched_date = column(header, "WatchedDate");
        year = column(header, "Year");
        tmdb = column(header, "tmdbID");
        imdb = column(header, "imdbID");
        rating = column(header, "Rating");
        rating10 = column(header, "Rating10");
        review = column(header, "Review");
    }
};

// A column the header lacks and a record too short to reach it both read as empty text. The view
// points into the record, so it must not outlive it.
std::string_view cell(const std::vector<std::string>& record, std::optional<std::size_t> at) {
    if (!at || *at >= record.size()) return {};
    return record[*at];
}

std::optional<std::string> nonempty(std::string_view text) {
    if (text.empty()) return std::nullopt;
    return std::string(text);
}

// A record without a name is no film, whatever ids it carries. A link that link_key does not
// recognise just leaves the film without one.
std::optional<LetterboxdFilm> film_of(const Columns& c, const std::vector<std::string>& record) {
    auto name = cell(record, c.name);
    if (name.empty()) return std::nullopt;
    LetterboxdFilm film;
    film.name = std::string(name);
    film.tmdb = nonempty(cell(record, c.tmdb));
    film.imdb = nonempty(cell(record, c.imdb));
    film.letterboxd = link_key(cell(record, c.uri));
    if (auto year = cell(record, c.year); !year.empty()) film.year = values::parse_year(year);
    return film;
}

// A filled Rating10 cell decides alone: when it is unusable the result is none, with no fall back
// to the stars in Rating.
std::optional<std::int32_t> rating_of(const Columns& c, const std::vector<std::string>& record) {
    if (auto r10 = cell(record, c.rating10); !r10.empty()) {
        std::int32_t value = 0;
        auto [end, ec] = std::from_chars(r10.data(), r10.data() + r10.size(), value);
        // The number must fill the whole cell, so "7.5" and "8 " are refused as well as 0 and 11.
        if (ec != std::errc() || end != r10.data() + r10.size() || value < 1 || value > 10) return std::nullopt;
        return value;
    }
    auto stars = cell(record, c.rating);
    if (stars.empty()) return std::nullopt;
    auto value = values::parse_decimal(stars);
    if (!value) return std::nullopt;
    // Stars from a half to five become 1 to 10: 3.5 gives 7, while 0.2 rounds to 0 and 5.3 to 11,
    // both refused below. The negated test also refuses a value that is not a number.
    double doubled = std::round(*value * 2);
    if (!(doubled >= 1 && doubled <= 10)) return std::nullopt;
    return static_cast<std::int32_t>(doubled);
}

// The film's name key, its year and a date: one diary entry, or one review.
std::string film_date_key(std::string key, const LetterboxdFilm& film, std::string_view date) {
    // The separators keep name, year and date apart, so a name ending in digits cannot run into
    // the year. A missing year leaves its field empty.
    key += '\x1F';
    if (film.year) key += std::to_string(*film.year);
    key += '\x1F';
    key.append(date);
    return key;
}

// A review is found by its entry's link, else by the film's exact name, year and watched date, else
// by its folded name: two films whose names differ only in case keep their own reviews.
std::string entry_key(std::string_view link) { return fmt::format("\x1E{}", link); }
// The leading control character keeps exact names apart from folded ones in the same map; without
// it the exact key of "heat" could equal the folded key of "Heat".
std::string exact_key(const LetterboxdFilm& film, std::string_view date) {
    return film_date_key(fmt::format("\x1D{}", film.name), film, date);
}

struct Review {
    std::string text;
    bool used = false;
};

// Several keys lead to one review, held as positions rather than pointers because `all` may move
// its elements as it grows.
struct Reviews {
    std::vector<Review> all;
    std::unordered_map<std::string, std::size_t> by_key;

    // The review a diary entry takes, marked as taken.
    const std::string* take(const std::optional<std::string>& entry, const LetterboxdFilm& film, std::string_view date) {
        // Starting at the end makes an entry without a link fall straight through to the name
        // lookups, which run from the most exact to the loosest.
        auto found = by_key.end();
        if (entry) found = by_key.find(entry_key(*entry));
        if (found == by_key.end()) found = by_key.find(exact_key(film, date));
        if (found == by_key.end()) found = by_key.find(film_date_key(name_key(film.name), film, date));
        if (found == by_key.end()) return nullptr;
        // Taking only marks the review; it stays in the map, and another entry that reaches the
        // same key gets the same text. The returned pointer holds until `all` changes.
        all[found->second].used = true;
        return &all[found->second].text;
    }
};

// A later review under the same key replaces the text of the earlier one. With `into`, reviews without
// a watched date join its undated reviews and those that name no film are counted there.
void collect_reviews(const LetterboxdCsv& csv, Reviews& reviews, LetterboxdExport* into) {
    Columns c(csv.header);
    if (!c.review) return;
    for (const auto& record : csv.records) {
        auto film = film_of(c, record);
        auto watched = cell(record, c.watched_date);
        auto html = cell(record, c.review);
        // Blank reviews are passed over before the film is looked at, so the unplaced count covers
        // only records that have text.
        if (html.empty()) continue;
        std::string text(text::trim(review_text(html)));
        if (text.empty()) continue;
        if (!film) {
            if (into) ++into->unplaced_reviews;
            continue;
        }
        if (watched.empty()) {
            // Without `into` the reviews come from the diary file itself, and one without a date
            // has no entry to join.
            if (!into) continue;
            LetterboxdViewing review;
            review.rating = rating_of(c, record);
            review.review = std::move(text);
            review.film = std::move(*film);
            if (!c.import_layout) review.film.letterboxd.reset(); // the link names the review, not the film
            into->undated_reviews.push_back(std::move(review));
            continue;
        }
        // Order matters: the last key is the most exact one available and decides below whether
        // this is the same review again. The folded key must never come last, or films differing
        // only in case would overwrite each other's text.
        std::vector<std::string> keys{film_date_key(name_key(film->name), *film, watched), exact_key(*film, watched)};
        if (!c.import_layout && film->letterboxd) keys.push_back(entry_key(*film->letterboxd));
        // The same review again (its entry's link, else its exact film and date) replaces the text.
        std::size_t at = reviews.all.size();
        if (auto again = reviews.by_key.find(keys.back()); again != reviews.by_key.end()) at = again->second;
        if (at == reviews.all.size()) reviews.all.push_back({std::move(text)});
        else reviews.all[at].text = std::move(text);
        // Shared keys move to the newest review. With two links for one film and day, the second
        // review takes over the name keys, and the first is still found by its own link.
        for (const auto& key : keys) reviews.by_key[key] = at;
    }
}

// One export being read, with the diary entries already taken.
struct Reader {
    LetterboxdExport out;
    // Kept for the whole export rather than one file, so an entry repeated in a second diary-like
    // file is still recognised.
    std::unordered_set<std::string> diary_keys;

    Reviews export_reviews; // the archive's reviews.csv

    void read_reviews(const LetterboxdCsv& csv) { collect_reviews(csv, export_reviews, &out); }

    // Reviews.csv rows with a watched date that no diary entry took.
    void count_unplaced_reviews() {
        // Meaningful only after the diary has been read, since until then no review is marked. It
        // adds to the reviews without a film that collect_reviews has already counted.
        for (const auto& review : export_reviews.all) out.unplaced_reviews += review.used ? 0 : 1;
    }

    // The header, not the file name, tells what the file is: a watched date makes it a diary, else
    // a rating column makes it ratings, else it lists watched films. The date is tested first
    // because a diary may have a rating column too.
    void read_one(const LetterboxdCsv& csv) {
        Columns c(csv.header);
        if (c.watched_date) {
            Reviews own;
            // Reviews in the diary's own columns are gathered before its rows are walked, so a row
            // can find its text under any of its keys. The import layout needs no such lookup, as
            // each row there uses its own cell.
            if (!c.import_layout) collect_reviews(csv, own, nullptr);
            for (const auto& record : csv.records) {
                auto film = film_of(c, record);
                auto watched = cell(record, c.watched_date);
                // The import layout (our own diary export) writes a viewing without a full date
                // with an empty date: it is a viewing all the same.
                const bool undated = watched.empty() && c.import_layout;
                // An empty string stands for a viewing without a date, while no value means the
                // date is missing or unreadable and the row is counted as skipped.
                std::optional<std::string> date = undated ? std::optional<std::string>("") : std::nullopt;
                if (!undated && !watched.empty()) date = values::parse_date(watched, false);
                if (!film || !date) {
                    ++out.skipped;
                    continue;
                }
                LetterboxdViewing viewing;
                std::string name = name_key(film->name);
                if (!c.import_layout) {
                    // The link in a diary row names the entry, so it leaves the film. The exchange
                    // also empties the film's field, which a plain move would leave set with a
                    // moved-from string.
                    viewing.entry = std::exchange(film->letterboxd, std::nullopt);
                    // The same entry twice is one viewing: rows of one film and day are one unless
                    // their entry links differ (a rewatch of the day has a link of its own).
                    std::string key = film_date_key(std::move(name), *film, *date);
                    if (viewing.entry) key += entry_key(*viewing.entry);
                    // A repeat is dropped without raising `skipped`, which counts only rows
                    // lacking a film or a usable date.
                    if (!diary_keys.insert(std::move(key)).second) continue;
                }
                viewing.date = std::move(*date);
                if (c.import_layout) {
                    // Each row carries its own review: two viewings of a day keep theirs.
                    std::string text(text::trim(review_text(cell(record, c.review))));
                    if (!text.empty()) viewing.review = std::move(text);
                } else {
                    // The archive's review wins over the diary's own column. The raw cell is
                    // passed, not the parsed date, because collect_reviews built its keys from the
                    // raw cell; a reformatted date would miss them.
                    const auto* text = export_reviews.take(viewing.entry, *film, watched);
                    if (!text) text = own.take(viewing.entry, *film, watched);
                    if (text) viewing.review = *text;
                }
                viewing.rating = rating_of(c, record);
                // The film is moved last, since the duplicate key and the review lookups above
                // still read it.
                viewing.film = std::move(*film);
                out.diary.push_back(std::move(viewing));
            }
        } else if (c.rating) {
            for (const auto& record : csv.records) {
                auto film = film_of(c, record);
                auto r = rating_of(c, record);
                // A row without a film or without a usable rating is left out and not counted.
                if (film && r) out.ratings.push_back({std::move(*film), *r});
            }
        } else {
            for (const auto& record : csv.records) {
                if (auto film = film_of(c, record)) out.watched.push_back(std::move(*film));
            }
        }
    }

    void read_likes(const LetterboxdCsv& csv) {
        Columns c(csv.header);
        for (const auto& record : csv.records) {
            if (auto film = film_of(c, record)) out.likes.push_back(std::move(*film));
        }
    }

    // Without a "Date" column nothing is read, even if the films are named.
    void read_watchlist(const LetterboxdCsv& csv) {
        Columns c(csv.header);
        auto date_column = column(csv.header, "Date");
        if (!date_column) return;
        for (const auto& record : csv.records) {
            auto date = values::parse_date(cell(record, date_column), false);
            // Ten characters is the length of a full date such as 2024-03-05; a shorter, partial
            // one drops the row.
            if (!date || date->size() != 10) continue;
            if (auto film = film_of(c, record)) out.watchlist.push_back({std::move(*film), std::move(*date)});
        }
    }
};

// A "Name" column alone is too common to go by, so a link column or the import layout must confirm
// it.
bool has_letterboxd_header(const std::vector<std::string>& header) {
    Columns c(header);
    return c.name && (c.uri || c.import_layout);
}

bool is_ascii_alnum(char ch) {
    return (ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z');
}

bool starts_with(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// Only ASCII letters are lowered, so ".ZIP" matches ".zip" whatever the locale.
std::string extension_of(const std::filesystem::path& path) {
    std::string ext = path.extension().string();
    for (auto& ch : ext) ch = static_cast<char>(ch >= 'A' && ch <= 'Z' ? ch + 32 : ch);
    return ext;
}

// Three outcomes: an export, no value for a file that is not such an archive, and an error for one
// that cannot be read.
Result<std::optional<LetterboxdExport>> read_zip_file(const std::filesystem::path& path, std::uint64_t* inflated) {
    auto fd = TRY(files::open_regular(path));
    // The size is checked on the open descriptor, so the check and the reading concern the same
    // file even if the path changes meanwhile. It must come before the descriptor is moved into
    // the archive.
    TRY(files::size_within(fd.get(), path, kMaxExportFileBytes));
    auto archive = sheet::ZipArchive::open_descriptor(std::move(fd));
    // Only an Io failure is an error here; any other means the bytes are no usable archive, and
    // the file is simply not an export.
    if (!archive) {
        // A file that cannot be opened, or no regular file, is no export of any kind.
        if (archive.error().kind() == ErrorKind::Io) return fail(std::move(archive).error());
        return std::nullopt;
    }
    // Either file is enough; the others are optional and read only when present.
    if (!archive->can_open("diary.csv") && !archive->can_open("watched.csv")) return std::nullopt;

    auto entry = [&](std::string_view name) -> Result<std::optional<LetterboxdCsv>> {
        // An entry the archive cannot open (an unknown method, a password) counts as absent.
        if (!archive->can_open(name)) return std::nullopt;
        std::uint64_t bytes = 0;
        auto text = archive->read(name, kMaxEntryBytes, &bytes);
        // Added before the failure check, so what a failed entry reported as inflated is included
        // in the caller's total.
        if (inflated) *inflated += bytes;
        if (!text) return fail(std::move(text).error());
        if (!*text) return std::nullopt;
        if (!text::is_valid_utf8(**text)) return fail(sheet::unreadable(fmt::format("{} is not UTF-8 text", name)));
        return TRY(parse_csv(**text));
    };

    Reader reader;
    // The reviews go first because diary rows take their texts from them; read later, they would
    // leave the diary without reviews from this file.
    if (auto reviews = TRY(entry("reviews.csv"))) reader.read_reviews(*reviews);
    for (std::string_view name : {"diary.csv", "watched.csv", "ratings.csv"}) {
        if (auto csv = TRY(entry(name))) reader.read_one(*csv);
    }
    // Must follow the loop above: counted earlier, each dated review would still be untaken and
    // pass for unplaced.
    reader.count_unplaced_reviews();
    if (auto likes = TRY(entry("likes/films.csv"))) reader.read_likes(*likes);
    if (auto watchlist = TRY(entry("watchlist.csv"))) reader.read_watchlist(*watchlist);
    return std::move(reader.out);
}

bool is_tag_space(char ch) { return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r' || ch == '\f'; }

// The character of a numeric reference after "&#", or none.
std::optional<char32_t> numeric_reference(std::string_view digits, bool hex) {
    // Covers references without digits, such as "&#;" and "&#x;", which then stay as plain text.
    if (digits.empty()) return std::nullopt;
    std::uint32_t value = 0;
    for (char ch : digits) {
        std::uint32_t d = 0;
        if (ch >= '0' && ch <= '9') d = static_cast<std::uint32_t>(ch - '0');
        else if (hex && ch >= 'a' && ch <= 'f') d = static_cast<std::uint32_t>(ch - 'a' + 10);
        else if (hex && ch >= 'A' && ch <= 'F') d = static_cast<std::uint32_t>(ch - 'A' + 10);
        else return std::nullopt;
        value = value * (hex ? 16 : 10) + d;
        // Testing after each digit also prevents overflow: a value of at most 0x10FFFF times 16
        // plus 15 is 17825791, well within 32 bits, however long the number is.
        if (value > 0x10FFFF) return std::nullopt;
    }
    // Surrogates are halves of UTF-16 pairs, not characters, and have no valid UTF-8 form.
    if (value >= 0xD800 && value <= 0xDFFF) return std::nullopt;
    return static_cast<char32_t>(value);
}

// The entity at the start of `text` ("&" included) and its length, or none.
std::optional<std::pair<std::string, std::size_t>> entity_at(std::string_view text) {
    // A name or number is letters, digits and "#": the search for ";" stops at anything else.
    std::size_t semicolon = 1;
    while (semicolon < text.size() && (is_ascii_alnum(text[semicolon]) || text[semicolon] == '#')) ++semicolon;
    // Refuses a name that runs into the end or another character, and the empty "&;". The body
    // then has at least one character, which the look at body[0] below needs.
    if (semicolon >= text.size() || text[semicolon] != ';' || semicolon < 2) return std::nullopt;
    std::string_view body = text.substr(1, semicolon - 1);
    constexpr std::pair<std::string_view, std::string_view> kNames[] = {
        {"lt", "<"}, {"gt", ">"}, {"amp", "&"}, {"quot", "\""}, {"apos", "'"}, {"nbsp", "\u00A0"},
    };
    // Names match by exact case. The length returned covers both "&" and ";": for "&amp;" the
    // semicolon is at 4 and the length is 5.
    for (const auto& [name, value] : kNames) {
        if (body == name) return std::pair{std::string(value), semicolon + 1};
    }
    if (body[0] != '#') return std::nullopt;
    std::optional<char32_t> cp;
    // "&#x41;" and "&#65;" both give "A"; the substr drops "#x" or "#" before the digits are read.
    if (body.size() > 1 && (body[1] == 'x' || body[1] == 'X')) cp = numeric_reference(body.substr(2), true);
    else cp = numeric_reference(body.substr(1), false);
    if (!cp) return std::nullopt;
    std::string out;
    text::append_utf8(out, *cp);
    return std::pair{std::move(out), semicolon + 1};
}

} // namespace

// The header line is looked at before the real parse because the quoting rules depend on the
// layout it announces.
Result<LetterboxdCsv> parse_csv(std::string_view text) {
    // Left in place, the byte order mark would stick to the first header, and column() would not
    // find that name.
    if (starts_with(text, kBom)) text.remove_prefix(kBom.size());
    auto line = text.substr(0, text.find('\n'));
    bool escaped = false;
    // The bound includes line.size() so that an empty last cell is visited too; the step past it
    // then ends the loop.
    for (std::size_t start = 0; start <= line.size();) {
        auto comma = line.find(',', start);
        if (comma == std::string_view::npos) comma = line.size();
        escaped = escaped || text::trim(line.substr(start, comma - start)) == "WatchedDate";
        start = comma + 1;
    }
    sheet::CsvOptions options;
    options.trim = false;
    // A backslash escapes only in the import layout; in other files it is ordinary text and must
    // stay in names and reviews.
    if (escaped) options.escape = '\\';
    auto rows = TRY(sheet::read_csv(text, ',', std::nullopt, options));
    LetterboxdCsv csv;
    // An empty input gives an empty header and no records. Returning here also keeps rows.size() -
    // 1 below from wrapping around.
    if (rows.empty()) return csv;
    csv.header = std::move(rows.front().cells);
    csv.records.reserve(rows.size() - 1);
    for (std::size_t i = 1; i < rows.size(); ++i) csv.records.push_back(std::move(rows[i].cells));
    return csv;
}

std::optional<LetterboxdFilm> film_key(const std::vector<std::string>& header, const std::vector<std::string>& record) {
    return film_of(Columns(header), record);
}

std::optional<std::int32_t> rating(const std::vector<std::string>& header, const std::vector<std::string>& record) {
    return rating_of(Columns(header), record);
}

std::optional<std::string> link_key(std::string_view uri) {
    uri = text::trim(uri);
    for (std::string_view scheme : {"https://", "http://"}) {
        if (starts_with(uri, scheme)) {
            uri.remove_prefix(scheme.size());
            break;
        }
    }
    if (starts_with(uri, "www.")) uri.remove_prefix(4);
    auto segment = [](std::string_view rest) { return rest.substr(0, rest.find('/')); };
    // The size test makes the index behind the host valid, and the slash test refuses a longer
    // host that only begins the same.
    if (uri.size() > kShortLinkHost.size() && starts_with(uri, kShortLinkHost) && uri[kShortLinkHost.size()] == '/') {
        auto code = segment(uri.substr(kShortLinkHost.size() + 1));
        if (code.empty()) return std::nullopt;
        for (char ch : code) {
            // A code followed directly by a query or fragment is refused too, since "?" and "#"
            // are neither letters nor digits.
            if (!is_ascii_alnum(ch)) return std::nullopt;
        }
        return fmt::format("{}/{}", kShortLinkHost, code);
    }
    std::string film_page = fmt::format("{}/film/", kFilmHost);
    if (starts_with(uri, film_page)) {
        // Only the first segment counts, so the paths /film/heat/ and /film/heat/reviews/ both
        // give "heat".
        auto slug = segment(uri.substr(film_page.size()));
        if (!slug.empty()) return std::string(slug);
    }
    return std::nullopt;
}

// Names are folded, then each run of white space becomes one space and outer space goes, so "The
// Thing " and "The Thing" share a key.
std::string name_key(std::string_view name) {
    std::string folded = values::fold_text(name);
    std::string out;
    out.reserve(folded.size());
    bool pending = false;
    for (std::size_t pos = 0; pos < folded.size();) {
        std::size_t start = pos;
        char32_t cp = text::next_code_point(folded, pos);
        if (text::is_white_space(cp)) {
            // A space is only remembered here and written before the next visible character. One
            // at the start is ignored because `out` is still empty, and one at the end is never
            // written.
            pending = !out.empty();
            continue;
        }
        if (pending) out.push_back(' ');
        pending = false;
        // next_code_point has moved pos past the character, so start to pos covers all of its
        // bytes.
        out.append(folded, start, pos - start);
    }
    return out;
}

// Fails when Work::with_title does. import_work_key looks for tmdb and imdb but not letterboxd, so
// a film known only by its link is keyed by title and year.
Result<Work> row_external_ids(const LetterboxdFilm& film) {
    auto work = TRY(Work::with_title(film.name));
    work.year = film.year;
    if (film.letterboxd) work.external_ids.push_back({"letterboxd", *film.letterboxd, std::nullopt});
    if (film.tmdb) work.external_ids.push_back({"tmdb", *film.tmdb, std::nullopt});
    if (film.imdb) work.external_ids.push_back({"imdb", *film.imdb, std::nullopt});
    return work;
}

// One pass only: decoded text is not read again, so "&amp;lt;" becomes "&lt;" and not "<".
std::string decode_entities(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        auto amp = text.find('&', pos);
        if (amp == std::string_view::npos) {
            out.append(text.substr(pos));
            break;
        }
        out.append(text.substr(pos, amp - pos));
        if (auto entity = entity_at(text.substr(amp))) {
            out += entity->first;
            pos = amp + entity->second;
        } else {
            // An "&" that starts no known entity is kept, and the search goes on right behind it,
            // so "&&amp;" gives "&&".
            out.push_back('&');
            pos = amp + 1;
        }
    }
    return out;
}

// Tags are cut from the raw text and only the pieces between them are decoded, so an escaped "<"
// written by the reviewer appears as text and is never taken for a tag. Unknown tags vanish but
// their content stays.
std::string review_text(std::string_view html) {
    std::string out;
    std::optional<std::pair<std::string, std::size_t>> link; // the pending link and where its text starts
    std::size_t pos = 0;
    while (pos < html.size()) {
        auto open = html.find('<', pos);
        if (open == std::string_view::npos) {
            out += decode_entities(html.substr(pos));
            break;
        }
        out += decode_entities(html.substr(pos, open - pos));
        auto close = html.find('>', open);
        // A "<" that is never closed is no tag, so the rest, such as "a < b", is kept as text.
        if (close == std::string_view::npos) {
            out += decode_entities(html.substr(open));
            break;
        }
        std::string_view tag = html.substr(open + 1, close - open - 1);
        pos = close + 1;
        // The slash is cut off before the name is read, and the name stops at a later slash, so
        // "/p" gives "p" and "br/" gives "br".
        bool closing = !tag.empty() && tag.front() == '/';
        std::string_view rest = closing ? tag.substr(1) : tag;
        std::size_t end = 0;
        while (end < rest.size() && !is_tag_space(rest[end]) && rest[end] != '/') ++end;
        std::string name(rest.substr(0, end));
        for (auto& ch : name) ch = static_cast<char>(ch >= 'A' && ch <= 'Z' ? ch + 32 : ch);

        if (name == "br") {
            out.push_back('\n');
        } else if (name == "p") {
            // Only the closing tag adds the blank line. The one left after the last paragraph is
            // trimmed by collect_reviews and read_one.
            if (closing) out += "\n\n";
        } else if (name == "a" && !closing) {
            auto href = tag.find("href=");
            if (href != std::string_view::npos) {
                // Skips the five characters of "href=" and the opening quote, then cuts at the
                // next quote; an unquoted value runs to the end of the tag.
                auto value = tag.substr(href + 5);
                while (!value.empty() && (value.front() == '"' || value.front() == '\'')) value.remove_prefix(1);
                value = value.substr(0, value.find_first_of("\"'"));
                // Nothing is written yet: the address waits for the closing tag, and out.size()
                // marks where the link's text will begin. Without a closing tag the text stays and
                // the address is dropped.
                link = std::pair{decode_entities(value), out.size()};
            }
        } else if (name == "a" && link) {
            // The text written since the mark is taken back and rewritten with its address: "my
            // list" becomes "my list (address)", while an empty text or one equal to the address
            // gives the address once.
            std::string anchor = out.substr(link->second);
            out.resize(link->second);
            if (anchor.empty() || anchor == link->first) out += link->first;
            else out += fmt::format("{} ({})", anchor, link->first);
            link.reset();
        }
    }
    return out;
}

// A single file has no reviews.csv beside it, so its entries find reviews only in its own columns.
// Text that is not UTF-8 or lacks the expected header is no export rather than an error.
Result<std::optional<LetterboxdExport>> read_csv_text(std::string_view text) {
    if (!text::is_valid_utf8(text)) return std::nullopt;
    auto csv = TRY(parse_csv(text));
    if (!has_letterboxd_header(csv.header)) return std::nullopt;
    Reader reader;
    reader.read_one(csv);
    return std::move(reader.out);
}

Result<std::optional<LetterboxdExport>> read_export(const std::filesystem::path& path, std::uint64_t* inflated) {
    // Reset before anything can return, so the caller reads 0 for a CSV file or an unknown
    // extension and not an older total.
    if (inflated) *inflated = 0;
    std::string ext = extension_of(path);
    if (ext == ".csv") return read_csv_text(TRY(sheet::read_file_bytes(path, kMaxExportFileBytes)));
    if (ext == ".zip") return read_zip_file(path, inflated);
    return std::nullopt;
}

} // namespace catalog_core::letterboxd
