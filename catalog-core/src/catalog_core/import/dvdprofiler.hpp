#pragma once
// DVD Profiler collection files: the XML document decoded by its declared encoding, read by pugixml
// into one tree that the profile list views, the box sets its profiles form, and the import rows
// (one per edition) with their works, tracks and discs.
#include <cstdint>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <pugixml.hpp>

#include "catalog_core/domain/media.hpp"
#include "catalog_core/domain/reference.hpp"
#include "catalog_core/error.hpp"
#include "catalog_core/import/import_file.hpp"
#include "catalog_core/import/import_rows.hpp"

namespace catalog_core::dvdprofiler {

// ---- decoding ----

// The encoding a label names, by its name in the web's encoding table; none for no label.
std::optional<std::string_view> encoding_for_label(std::string_view label);
// The label of a declaration in the first 200 bytes (after a UTF-8 mark), "utf-8" when none.
std::string declared_label(std::string_view bytes);
// The whole file as UTF-8: a byte-order mark wins over the declared label; CR LF becomes LF.
std::string decode_document(std::string_view bytes);

// ---- the element tree ----

// The decoded text and the pugixml document over it; the nodes point into the text.
struct Document {
    std::string text;
    pugi::xml_document xml;
};

// One DVD element: a node of the whole document's tree, or the root of a tree of its own parsed
// from the element's text, which lives as long as this.
class Profile {
public:
    Profile() = default;
    explicit Profile(pugi::xml_node node) : node_(node) {}
    explicit Profile(std::shared_ptr<const pugi::xml_document> own);
    pugi::xml_node node() const { return node_; }
    operator pugi::xml_node() const { return node_; }

private:
    std::shared_ptr<const pugi::xml_document> own_;
    pugi::xml_node node_;
};

// What the box sets are made of, read once from each profile.
struct ProfileFacts {
    std::string id;                    // the trimmed ID, empty when missing
    std::optional<std::string> parent; // BoxSet's Parent, none when missing or blank
    std::string title;                 // the trimmed Title, empty when missing
    bool operator==(const ProfileFacts&) const = default;
};

// The DVD elements of the root, in document order, over the document they live in. A collection
// written as DVD Profiler writes it (a declaration and comments, then a Collection holding DVD
// elements and white space) keeps only its text and where each element lies: an element is parsed
// when it is asked for, so that a large collection is never held as one tree. Any other document
// is held as one tree.
struct Profiles {
    struct Span {
        std::size_t begin = 0;
        std::size_t size = 0;
    };
    std::shared_ptr<const Document> document;
    std::vector<pugi::xml_node> dvds; // the whole tree's elements; empty when spans are kept
    std::vector<Span> spans;          // each element's text in document->text
    std::vector<ProfileFacts> facts;  // one per element

    std::size_t size() const { return facts.size(); }
    bool sliced() const { return !spans.empty(); }
    Profile operator[](std::size_t i) const;
    const std::string& id(std::size_t i) const { return facts[i].id; }
    const std::string& title(std::size_t i) const { return facts[i].title; }
};

// The text with the five predefined entities and character references resolved; every other
// reference dropped.
std::string resolve_references(std::string_view raw);
// The element's own character data: its text runs (references resolved) and CDATA sections, in order.
std::string element_text(pugi::xml_node element);
// The longest text kept of one element or attribute, in bytes; the rest is cut at a character's
// end. No field of a collection comes near it: past it a text only costs the import its memory.
inline constexpr std::size_t kMaxTextBytes = 65536;
// The text trimmed and cut at kMaxTextBytes.
std::string kept_text(std::string_view text);
std::string trimmed_text(pugi::xml_node element);
// The first child of exactly this name; an empty node when there is none.
pugi::xml_node child(pugi::xml_node element, std::string_view name);
// The trimmed text of child `name`; none when it is missing or blank.
std::optional<std::string> value(pugi::xml_node element, std::string_view name);
// An attribute's value with references resolved; none when the element has no such attribute.
std::optional<std::string> attribute(pugi::xml_node element, std::string_view name);
// Set when every step exists and the last one's trimmed text is "true" in any letter case.
bool flag_at(pugi::xml_node element, std::initializer_list<std::string_view> path);
std::string profile_id(pugi::xml_node profile);
// From `next` on, the first child named `name` with a non-blank trimmed text; `next` moves past it.
std::optional<std::string> first_nonempty_child_text(pugi::xml_node& next, std::string_view name);
// Every non-blank trimmed text of the children named `name`, in order.
std::vector<std::string> child_values(pugi::xml_node element, std::string_view name);

// The profile list, or "import.unreadable" / "import.unknown_format".
Result<Profiles> read_collection(std::string_view bytes);
// The same answer, always through the whole document's tree.
Result<Profiles> read_collection_tree(std::string_view bytes);

// ---- titles and box sets ----

std::string name_key(std::string_view text);

struct SeasonTitle {
    std::string series;
    std::int32_t number = 0;
    std::string label;
    bool operator==(const SeasonTitle&) const = default;
};
std::optional<SeasonTitle> season_title(std::string_view title);
// Where the last "-", ":" or en dash starts and where the text after it starts.
std::optional<std::pair<std::size_t, std::size_t>> last_separator(std::string_view title);
// The whole text as a signed 32-bit decimal number, one optional sign allowed.
std::optional<std::int32_t> whole_i32(std::string_view text);
// An overview's HTML as text, as a review's is read: tags dropped, line breaks kept, entities
// decoded; a "<" that opens no tag is text and stays.
std::string overview_text(std::string_view html);
bool is_part_title(std::string_view child_title, std::string_view parent_title);
// The trimmed Title, the empty text when missing.
std::string title_of(pugi::xml_node profile);

struct BoxSetGroups {
    std::vector<std::size_t> top;
    std::map<std::size_t, std::vector<std::size_t>> children;
    const std::vector<std::size_t>& children_of(std::size_t profile) const;
};
// A parent chain that loops is cut at its first profile in document order, which starts an edition.
BoxSetGroups group_box_sets(const Profiles& profiles);
std::vector<std::size_t> members(const Profiles& profiles, const BoxSetGroups& groups, std::size_t profile);
// The children of the profile whose titles are part titles of `parent_title`, in order.
std::vector<std::size_t> title_match_step(const std::vector<std::size_t>& children, const Profiles& profiles,
                                          std::string_view parent_title);
sheet::CollectionSummary collection_summary(const Profiles& profiles);
// The profile id of every edition, in the order of the import rows.
std::vector<std::string> cover_ids(const Profiles& profiles);

// The slot of the import file reader: the summary, the cover ids and the profile list.
Result<std::optional<sheet::CollectionRead>> read_collection_file(std::string_view bytes);

// ---- works, tracks and rows ----

using LanguageMap = std::map<std::string, std::string, std::less<>>;
LanguageMap language_map(const std::vector<Language>& languages);

Result<ImportWork> read_work(pugi::xml_node profile, const ImportSettings& settings, std::uint32_t row,
                             std::vector<InvalidValue>& invalid);
Result<AudioTrack> audio_track(pugi::xml_node track, const LanguageMap& languages);
Result<std::vector<SubtitleTrack>> name_match_step(const std::vector<std::string>& subtitles, const LanguageMap& languages);
std::optional<std::string> tag_name(pugi::xml_node tag);
// Cents of a PurchasePrice text, rounded half away from zero on its decimal digits; none for no
// number, less than one cent or more than 10^12 cents.
std::optional<std::int64_t> price_cents(std::string_view text);

Result<void> part_discs(const Profiles& profiles, const BoxSetGroups& groups, std::size_t profile,
                        const std::optional<std::string>& region, std::vector<Disc>& discs, ImportWork* work);
Result<ImportRow> read_dvd(const Profiles& profiles, const BoxSetGroups& groups, std::size_t profile,
                           const ImportSettings& settings, const LanguageMap& languages);
Result<std::vector<ImportRow>> read_rows(const Profiles& profiles, const ImportSettings& settings,
                                         const std::vector<Language>& languages);
// The same rows handed to `take` as each is read.
Result<void> each_row(const Profiles& profiles, const ImportSettings& settings, const std::vector<Language>& languages,
                      const rows::RowTaker& take);

} // namespace catalog_core::dvdprofiler

namespace catalog_core::sheet {
// The cover ids of a collection read by the import file reader: one per import row.
std::vector<std::string> collection_cover_ids(const dvdprofiler::Profiles& profiles);
} // namespace catalog_core::sheet
