#include "catalog_core/catalog/sync/sync_files.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <deque>
#include <future>
#include <type_traits>
#include <utility>

#include <zlib.h>

#include "catalog_core/catalog/sync/engine_support.hpp"
#include "catalog_core/db/log.hpp"
#include "catalog_core/export/parallel_deflate.hpp"

namespace catalog_core::sync_files {

namespace {

constexpr std::string_view kLogTarget = "catalog_core::sync";

CatalogError format_error(std::string text) { return CatalogError::with_text(ErrorKind::SyncFormat, std::move(text)); }

std::string_view as_text(std::span<const std::byte> bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

Bytes to_bytes(std::string_view text) {
    const auto* p = reinterpret_cast<const std::byte*>(text.data());
    return Bytes(p, p + text.size());
}

std::string zlib_text(const z_stream& z, int rc) {
    if (z.msg) return std::string("gzip: ") + z.msg;
    switch (rc) {
    case Z_BUF_ERROR: return "gzip: unexpected end of data";
    case Z_MEM_ERROR: return "gzip: out of memory";
    case Z_DATA_ERROR: return "gzip: damaged data";
    default: return "gzip: error " + std::to_string(rc);
    }
}

// One object of the record, nothing after it. Place files are objects only, never the array form.
template <class T>
Result<T> read_object(std::string_view text) {
    json::TextReader src(text, json::ReadMode::Stored);
    auto p = src.peek();
    if (!p) return fail(format_error(std::move(p).error().message));
    if (p->kind != json::Kind::Object) return fail(format_error(src.error(json::msg::invalid_type(*p, "an object")).message));
    T out{};
    if (auto r = json::Codec<T>::read(src, out); !r) return fail(format_error(std::move(r).error().message));
    if (auto r = src.finish(); !r) return fail(format_error(std::move(r).error().message));
    return out;
}

template <class T>
Result<Bytes> encode_gzip_json(const T& record) {
    return gzip(json::to_compact(record));
}

template <class T>
Result<T> decode_gzip_json(std::span<const std::byte> bytes) {
    const std::string text = TRY(gunzip(bytes));
    return read_object<T>(text);
}

} // namespace

bool is_unreadable_file(const CatalogError& e) { return e.kind() == ErrorKind::SyncFormat || e.kind() == ErrorKind::Io; }

// ---- gzip

namespace {

// One deflater and one inflater per thread, reset between uses: a unit's state is a few hundred
// bytes, and a fresh stream costs more to set up than that takes to compress.
struct Deflater {
    int level = 6;
    z_stream z{};
    gz_header header{};
    bool ready = false;
    ~Deflater() {
        if (ready) deflateEnd(&z);
    }
    bool start() {
        if (ready) {
            if (deflateReset(&z) != Z_OK) return false;
        } else {
            if (deflateInit2(&z, level, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) return false;
            ready = true;
        }
        header = gz_header{};
        header.os = 255;
        header.time = 0;
        return deflateSetHeader(&z, &header) == Z_OK;
    }
};

struct Inflater {
    z_stream z{};
    bool ready = false;
    ~Inflater() {
        if (ready) inflateEnd(&z);
    }
    bool start() {
        if (ready) return inflateReset(&z) == Z_OK;
        if (inflateInit2(&z, 15 + 16) != Z_OK) return false;
        ready = true;
        return true;
    }
};

} // namespace

Result<Bytes> gzip(std::string_view data) {
    const std::string_view parts[] = {data};
    return gzip_parts(parts);
}

namespace {

Result<Bytes> deflate_parts(Deflater& deflater, std::span<const std::string_view> parts) {
    std::size_t total = 0;
    for (const auto part : parts) total += part.size();
    if (total > UINT32_MAX) return fail(format_error("gzip: input too large"));
    if (!deflater.start()) return fail(format_error("gzip: cannot start"));
    z_stream& z = deflater.z;
    // Text compresses well: a quarter of the input first, more room whenever it runs out.
    Bytes out(std::min<std::size_t>(deflateBound(&z, static_cast<uLong>(total)) + 32, total / 4 + 4096));
    std::size_t used = 0;
    int rc = Z_OK;
    const std::string_view nothing[] = {std::string_view()};
    if (parts.empty()) parts = nothing;
    for (std::size_t n = 0; n < parts.size() && rc != Z_STREAM_END; ++n) {
        const bool last = n + 1 == parts.size();
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(parts[n].data()));
        z.avail_in = static_cast<uInt>(parts[n].size());
        for (;;) {
            if (used == out.size()) out.resize(out.size() + out.size() / 2 + 4096);
            const auto room = static_cast<uInt>(std::min<std::size_t>(out.size() - used, UINT32_MAX));
            z.next_out = reinterpret_cast<Bytef*>(out.data() + used);
            z.avail_out = room;
            rc = deflate(&z, last ? Z_FINISH : Z_NO_FLUSH);
            used += room - z.avail_out;
            if (rc == Z_STREAM_END || (rc != Z_OK && rc != Z_BUF_ERROR)) break;
            // A part is taken in once the deflater has room left after it; it keeps what it holds back.
            if (!last && z.avail_in == 0 && z.avail_out != 0) break;
        }
        if (rc != Z_STREAM_END && rc != Z_OK && rc != Z_BUF_ERROR) break;
    }
    if (rc != Z_STREAM_END) return fail(format_error(zlib_text(z, rc)));
    out.resize(used);
    return out;
}

// A member over several blocks deflated at once: the header the deflater writes for level 6, the
// blocks' raw stream, then the CRC-32 and the size modulo 2^32, least significant byte first.
Result<Bytes> deflate_parts_at_once(std::span<const std::string_view> parts, std::size_t total) {
    constexpr unsigned char kHeader[] = {0x1f, 0x8b, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xff};
    Bytes out;
    out.reserve(total / 4 + 4096);
    const auto append = [&out](std::string_view bytes) {
        const auto* p = reinterpret_cast<const std::byte*>(bytes.data());
        out.insert(out.end(), p, p + bytes.size());
        return true;
    };
    append({reinterpret_cast<const char*>(kHeader), sizeof kHeader});
    ParallelDeflate deflater;
    for (const auto part : parts)
        if (!deflater.add(part, append)) return fail(format_error("gzip: cannot deflate"));
    if (!deflater.finish(append)) return fail(format_error("gzip: cannot deflate"));
    for (const std::uint64_t word : {std::uint64_t{deflater.crc()}, deflater.size()})
        for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::byte>((word >> shift) & 0xff));
    return out;
}

} // namespace

Result<Bytes> gzip_parts(std::span<const std::string_view> parts) {
    std::size_t total = 0;
    for (const auto part : parts) total += part.size();
    // A batch or a snapshot of a few units fits one block: one stream, no threads.
    if (total > ParallelDeflate::kBlock && total <= UINT32_MAX) return deflate_parts_at_once(parts, total);
    thread_local Deflater deflater;
    return deflate_parts(deflater, parts);
}

Result<Bytes> gzip_stored(std::string_view data) {
    thread_local Deflater deflater{.level = 1};
    const std::string_view parts[] = {data};
    return deflate_parts(deflater, parts);
}

Result<std::string> gunzip(std::span<const std::byte> bytes, std::size_t limit) {
    if (bytes.size() > UINT32_MAX) return fail(format_error("gzip: input too large"));
    thread_local Inflater inflater;
    if (!inflater.start()) return fail(format_error("gzip: cannot start"));
    z_stream& z = inflater.z;
    std::string out;
    // A state is small and inflates to a few times its size; a snapshot grows by doubling.
    const std::size_t first_room = std::max<std::size_t>(bytes.size() * 4, 4096);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<std::byte*>(bytes.data()));
    z.avail_in = static_cast<uInt>(bytes.size());
    std::string error;
    for (;;) {
        // One byte past the limit tells a stream that ends there from one that goes on.
        if (out.size() > limit) {
            error = "gzip: inflates past " + std::to_string(limit) + " bytes";
            break;
        }
        const std::size_t room = std::min<std::size_t>(limit + 1 - out.size(), std::max(out.size(), first_room));
        const std::size_t old = out.size();
        out.resize(old + room);
        z.next_out = reinterpret_cast<Bytef*>(out.data() + old);
        z.avail_out = static_cast<uInt>(room);
        const int rc = inflate(&z, Z_NO_FLUSH);
        out.resize(old + room - z.avail_out);
        if (rc == Z_STREAM_END) {
            if (out.size() > limit) error = "gzip: inflates past " + std::to_string(limit) + " bytes";
            else if (z.avail_in != 0) error = "gzip: data after the end of the member";
            break;
        }
        if (rc == Z_OK) continue;
        if (rc == Z_BUF_ERROR && z.avail_out == 0) continue; // the room ran out exactly
        error = rc == Z_BUF_ERROR && z.avail_in == 0 ? "gzip: unexpected end of data" : zlib_text(z, rc);
        break;
    }
    if (!error.empty()) return fail(format_error(error));
    return out;
}

// ---- gzip JSON

Result<Bytes> encode_batch(const Segment& segment) { return encode_gzip_json(segment); }
Result<Bytes> encode_snapshot(const Snapshot& snapshot) { return encode_gzip_json(snapshot); }
Result<Bytes> encode_state(const UnitState& state) { return gzip_stored(json::to_compact(state)); }

Result<Bytes> encode_snapshot_with(const Snapshot& snapshot, std::span<const std::string> units_json) {
    constexpr std::string_view kNoUnits = "\"units\":[]}";
    const std::string head = json::to_compact(snapshot);
    // The units are the record's last member.
    if (!snapshot.units.empty() || !head.ends_with(kNoUnits)) return fail(format_error("snapshot: units already there"));
    std::vector<std::string_view> parts{std::string_view(head).substr(0, head.size() - 2)};
    parts.reserve(units_json.size() * 2 + 2);
    for (const auto& unit : units_json) {
        if (parts.size() > 1) parts.emplace_back(",");
        parts.emplace_back(unit);
    }
    parts.emplace_back("]}");
    return gzip_parts(parts);
}
Result<Segment> decode_segment(std::span<const std::byte> bytes) { return decode_gzip_json<Segment>(bytes); }
namespace {

// A snapshot's units are most of it: they are found in one pass over the text and read on a few
// threads, the rest of the record by its own reader with the units taken out. None for a text
// that is not one object with one list of units that each read: the whole reading then gives the
// same snapshot or the same error.
std::optional<Snapshot> snapshot_in_slices(const std::string& text) {
    json::TextReader src(text, json::ReadMode::Stored);
    if (auto p = src.peek(); !p || p->kind != json::Kind::Object) return std::nullopt;
    std::vector<std::string_view> units;
    std::size_t open = 0;
    std::size_t close = 0;
    int lists = 0;
    auto walked = src.each_member([&](std::string_view key, json::TextReader& value) -> json::ReadResult<void> {
        if (key != "units" || ++lists > 1) return {};
        if (TRY(value.peek()).kind != json::Kind::Array) return json::read_fail(value.error("not a list"));
        open = value.offset();
        return value.each_element([&](json::TextReader& element) -> json::ReadResult<void> {
            const std::size_t start = element.offset();
            TRY(element.finish_value());
            units.push_back(std::string_view(text).substr(start, element.offset() - start));
            close = element.offset();
            return {};
        });
    });
    if (!walked || !src.finish() || lists != 1 || units.empty()) return std::nullopt;
    std::string rest = text.substr(0, open);
    rest += "[]";
    if (close >= text.size()) return std::nullopt;
    rest.append(text, close, std::string::npos);
    const auto bracket = rest.find_first_not_of(" \t\r\n", open + 2);
    if (text[open] != '[' || bracket == std::string::npos || rest[bracket] != ']') return std::nullopt;
    rest.erase(open + 2, bracket + 1 - (open + 2));
    auto snapshot = read_object<Snapshot>(rest);
    if (!snapshot || !snapshot->units.empty()) return std::nullopt;

    snapshot->units.resize(units.size());
    const auto read = sync::detail::in_slices(std::span(units), [&](std::span<std::string_view> slice) -> Result<void> {
        for (auto& unit : slice)
            snapshot->units[static_cast<std::size_t>(&unit - units.data())] = TRY(read_object<sync::UnitState>(unit));
        return {};
    });
    if (!read) return std::nullopt;
    return std::move(*snapshot);
}

} // namespace

Result<Snapshot> decode_snapshot(std::span<const std::byte> bytes) {
    const std::string text = TRY(gunzip(bytes));
    if (auto snapshot = snapshot_in_slices(text)) return std::move(*snapshot);
    return read_object<Snapshot>(text);
}
namespace {

// The most a snapshot may hold outside its units (its seen map above all).
constexpr std::size_t kMaxSnapshotRest = std::size_t{16} << 20;

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

using Stops = std::array<bool, 256>;
constexpr Stops stops_of(std::string_view chars) {
    Stops out{};
    for (const char c : chars) out[static_cast<unsigned char>(c)] = true;
    return out;
}
// What ends a run of a unit's text that the splitter only copies: in a string, and outside one.
constexpr Stops kStringStops = stops_of("\"\\");
constexpr Stops kNestingStops = stops_of("\"{}[]");

// Splits a snapshot's text, given piece by piece, into the texts of its units and the rest of the
// record with "units" as an empty list. It only follows strings and nesting: every unit's text and
// the rest are read by the record readers afterwards, so that text splitting any other way than
// the whole record would is refused there.
class UnitSplitter {
public:
    Result<void> feed(std::string_view piece, std::vector<std::string>& units) {
        for (std::size_t i = 0; i < piece.size();) {
            // Inside a unit, a run of characters that changes nothing followed here goes over whole.
            if (in_units_ && !escaped_ && (in_string_ || unit_depth_ > 0)) {
                const auto& stops = in_string_ ? kStringStops : kNestingStops;
                std::size_t end = i;
                while (end < piece.size() && !stops[static_cast<unsigned char>(piece[end])]) ++end;
                unit_.append(piece.data() + i, end - i);
                i = end;
                if (i == piece.size()) break;
            }
            const char c = piece[i++];
            if (in_units_) TRY(unit_char(c, units));
            else TRY(rest_char(c));
        }
        if (rest_.size() > kMaxSnapshotRest) return fail(format_error("snapshot: too much besides its units"));
        return {};
    }
    Result<std::string> finish() {
        if (in_units_) return fail(format_error("snapshot: the text ends inside its units"));
        return std::move(rest_);
    }

private:
    Result<void> deeper() {
        if (++depth_ > json::kMaxDepth) return fail(format_error("snapshot: nested too deep"));
        return {};
    }

    Result<void> rest_char(char c) {
        if (in_string_) {
            rest_ += c;
            if (escaped_) escaped_ = false;
            else if (c == '\\') escaped_ = true;
            else if (c == '"') {
                in_string_ = false;
                if (in_key_) key_ = std::exchange(collected_, std::string());
                in_key_ = false;
                return {};
            }
            if (in_key_ && collected_.size() < 8) collected_ += c;
            return {};
        }
        if (is_blank(c)) {
            rest_ += c;
            return {};
        }
        if (units_next_) {
            units_next_ = false;
            if (c == '[') {
                // The list's texts go to the units; the rest holds it empty.
                rest_ += "[]";
                in_units_ = true;
                after_comma_ = false;
                return deeper();
            }
        }
        rest_ += c;
        switch (c) {
        case '"':
            in_string_ = true;
            in_key_ = depth_ == 1 && expect_key_;
            expect_key_ = false;
            collected_.clear();
            break;
        case '{':
        case '[':
            TRY(deeper());
            expect_key_ = depth_ == 1 && c == '{';
            break;
        case '}':
        case ']': --depth_; break;
        case ',': expect_key_ = depth_ == 1; break;
        case ':':
            if (depth_ == 1 && key_ == "units") {
                if (++units_lists_ > 1) return fail(format_error("snapshot: duplicate field `units`"));
                units_next_ = true;
            }
            key_.clear();
            break;
        default: break;
        }
        return {};
    }

    Result<void> unit_char(char c, std::vector<std::string>& units) {
        if (in_string_) {
            unit_ += c;
            if (escaped_) escaped_ = false;
            else if (c == '\\') escaped_ = true;
            else if (c == '"') in_string_ = false;
            return {};
        }
        if (unit_depth_ == 0) {
            if (is_blank(c)) return {};
            if (c == ',' || c == ']') {
                if (unit_.empty()) {
                    if (c == ',' || after_comma_) return fail(format_error("snapshot: a unit is missing in the list"));
                } else {
                    units.push_back(std::exchange(unit_, std::string()));
                }
                after_comma_ = c == ',';
                if (c == ']') {
                    in_units_ = false;
                    --depth_;
                }
                return {};
            }
        }
        unit_ += c;
        switch (c) {
        case '"': in_string_ = true; break;
        case '{':
        case '[':
            ++unit_depth_;
            return deeper();
        case '}':
        case ']':
            if (unit_depth_ > 0) --unit_depth_;
            --depth_;
            break;
        default: break;
        }
        return {};
    }

    std::string rest_;
    std::string unit_;
    std::string key_;       // the last key of the record itself
    std::string collected_; // of the key being read, enough to tell "units"
    int depth_ = 0;
    int unit_depth_ = 0;
    int units_lists_ = 0;
    bool in_string_ = false;
    bool escaped_ = false;
    bool in_key_ = false;
    bool expect_key_ = false;
    bool units_next_ = false;
    bool in_units_ = false;
    bool after_comma_ = false;
};

// One unit as the list of a snapshot holds it: either form of the record, nothing after it.
Result<UnitState> read_unit(std::string_view text) {
    json::TextReader src(text, json::ReadMode::Stored);
    UnitState out{};
    if (auto r = json::Codec<UnitState>::read(src, out); !r) return fail(format_error(std::move(r).error().message));
    if (auto r = src.finish(); !r) return fail(format_error(std::move(r).error().message));
    return out;
}

// The units of the texts, read on a few threads.
Result<std::vector<UnitState>> read_units(std::vector<std::string> texts) {
    std::vector<UnitState> out(texts.size());
    TRY(sync::detail::in_slices(std::span(texts), [&](std::span<std::string> slice) -> Result<void> {
        for (auto& text : slice) {
            const auto at = static_cast<std::size_t>(&text - texts.data());
            out[at] = TRY(read_unit(text));
            text = std::string(); // freed as it goes
        }
        return {};
    }));
    return out;
}

} // namespace

Result<Snapshot> read_snapshot_units(std::span<const std::byte> bytes, std::size_t batch, const UnitBatch& each,
                                     std::size_t inflate_step) {
    if (bytes.size() > UINT32_MAX) return fail(format_error("gzip: input too large"));
    batch = std::max<std::size_t>(batch, 1);
    inflate_step = std::max<std::size_t>(inflate_step, 1);
    // Its own: the batches' takers inflate states on this thread meanwhile.
    Inflater inflater;
    if (!inflater.start()) return fail(format_error("gzip: cannot start"));
    z_stream& z = inflater.z;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<std::byte*>(bytes.data()));
    z.avail_in = static_cast<uInt>(bytes.size());
    UnitSplitter splitter;
    std::string piece(inflate_step, '\0');
    std::vector<std::string> texts;
    // Batches' units are read on other threads, two batches at once, while `each` takes the batch
    // before them in order. What `each` leaves of a batch is freed by a later batch's reading: a
    // caller that only looks at the units would otherwise spend as long freeing them here as the
    // reading took.
    constexpr std::size_t kAhead = 2;
    std::vector<UnitState> spent;
    std::deque<std::future<Result<std::vector<UnitState>>>> reading;
    const auto hand_on = [&]() -> Result<void> {
        if (reading.empty()) return {};
        auto oldest = std::move(reading.front());
        reading.pop_front();
        spent = TRY(oldest.get());
        return each(spent);
    };
    // The first `n` texts go to be read.
    const auto start_reading = [&](std::size_t n) -> Result<void> {
        if (reading.size() >= kAhead) TRY(hand_on());
        std::vector<std::string> taken(std::make_move_iterator(texts.begin()),
                                       std::make_move_iterator(texts.begin() + static_cast<std::ptrdiff_t>(n)));
        texts.erase(texts.begin(), texts.begin() + static_cast<std::ptrdiff_t>(n));
        reading.push_back(std::async(std::launch::async, [taken = std::move(taken), left = std::move(spent)]() mutable {
            left = {};
            return read_units(std::move(taken));
        }));
        spent = {};
        return {};
    };
    std::size_t inflated = 0;
    for (bool ended = false; !ended;) {
        z.next_out = reinterpret_cast<Bytef*>(piece.data());
        z.avail_out = static_cast<uInt>(piece.size());
        const int rc = inflate(&z, Z_NO_FLUSH);
        const std::size_t got = piece.size() - z.avail_out;
        inflated += got;
        if (inflated > kMaxInflated) return fail(format_error("gzip: inflates past " + std::to_string(kMaxInflated) + " bytes"));
        if (rc == Z_STREAM_END) {
            if (z.avail_in != 0) return fail(format_error("gzip: data after the end of the member"));
            ended = true;
        } else if (rc != Z_OK && !(rc == Z_BUF_ERROR && z.avail_out == 0)) {
            return fail(format_error(rc == Z_BUF_ERROR && z.avail_in == 0 ? "gzip: unexpected end of data" : zlib_text(z, rc)));
        }
        TRY(splitter.feed(std::string_view(piece.data(), got), texts));
        while (texts.size() >= batch) TRY(start_reading(batch));
    }
    if (!texts.empty()) TRY(start_reading(texts.size()));
    while (!reading.empty()) TRY(hand_on());
    auto rest = TRY(splitter.finish());
    auto snapshot = TRY(read_object<Snapshot>(rest));
    // Units under a key the splitter did not take for "units" (written with escapes) read with the rest.
    if (!snapshot.units.empty()) {
        auto units = std::exchange(snapshot.units, {});
        TRY(each(units));
    }
    return snapshot;
}

Result<UnitState> decode_state(std::span<const std::byte> bytes) { return decode_gzip_json<UnitState>(bytes); }
Result<UnitState> decode_state_text(std::string_view text) { return read_object<UnitState>(text); }

// ---- readable JSON

Bytes encode_format(const FormatFile& format) { return to_bytes(json::to_pretty(format)); }
Bytes encode_head(const Head& head) { return to_bytes(json::to_pretty(head)); }
Bytes encode_device(const DeviceFile& device) { return to_bytes(json::to_pretty(device)); }
Bytes encode_seen(const SeenMap& seen) { return to_bytes(json::to_pretty(seen)); }
Result<FormatFile> decode_format(std::span<const std::byte> bytes) { return read_object<FormatFile>(as_text(bytes)); }
Result<Head> decode_head(std::span<const std::byte> bytes) { return read_object<Head>(as_text(bytes)); }
Result<DeviceFile> decode_device(std::span<const std::byte> bytes) { return read_object<DeviceFile>(as_text(bytes)); }
Result<SeenMap> decode_seen(std::span<const std::byte> bytes) { return read_object<SeenMap>(as_text(bytes)); }

// ---- reads through a place

Result<std::optional<Head>> read_head(PlaceStore& store, std::string_view path) {
    const auto bytes = TRY(store.get_bounded(path, kMaxSmallFile));
    if (!bytes) return std::optional<Head>();
    return std::optional<Head>(TRY(decode_head(*bytes)));
}

Result<std::optional<FormatFile>> read_format(PlaceStore& store) {
    const auto bytes = TRY(store.get_bounded("format.json", kMaxSmallFile));
    if (!bytes) return std::optional<FormatFile>();
    auto format = TRY(decode_format(*bytes));
    if (format.format > kFormat) return fail(format_error("format " + std::to_string(format.format)));
    return std::optional<FormatFile>(std::move(format));
}

Result<bool> place_has_library(PlaceStore& store) { return TRY(read_format(store)).has_value(); }

std::string device_label(PlaceStore& store, std::string_view device) {
    if (place_keys::is_device_id(device)) {
        if (auto bytes = store.get_bounded(place_keys::device_path(device, "device.json"), kMaxSmallFile);
            bytes && *bytes)
            if (auto file = decode_device(**bytes)) return std::move(file->name);
    }
    return std::string(device);
}

Result<std::vector<PeerDevice>> read_devices(PlaceStore& store) {
    std::vector<PeerDevice> out;
    for (const auto& d : TRY(store.list("devices"))) {
        if (!place_keys::is_device_id(d)) continue;
        auto bytes = store.get_bounded(place_keys::device_path(d, "device.json"), kMaxSmallFile);
        if (!bytes) {
            // A pipe or a file too big in one device's folder leaves that device out, not the list.
            if (is_unreadable_file(bytes.error())) continue;
            return fail(std::move(bytes).error());
        }
        if (!*bytes) continue;
        auto file = decode_device(**bytes);
        if (!file) continue;
        out.push_back({d, std::move(file->name), std::move(file->os), std::move(file->app), file->updated});
    }
    std::stable_sort(out.begin(), out.end(), [](const PeerDevice& a, const PeerDevice& b) { return a.updated > b.updated; });
    return out;
}

namespace {

// The newest snapshot of the place's library that `decode` reads, with the place's format.
template <class Decode, class Read = std::remove_cvref_t<decltype(std::declval<Decode>()(Bytes{}).value())>>
Result<std::pair<FormatFile, Read>> newest_snapshot(PlaceStore& store, Decode&& decode) {
    auto format = TRY(read_format(store));
    if (!format) return fail(CatalogError::plain(ErrorKind::SyncNone));
    auto names = TRY(store.list("snapshots"));
    std::erase_if(names, [](const std::string& n) { return !place_keys::is_snapshot_name(n); });
    std::sort(names.begin(), names.end());
    bool unreadable = false;
    for (auto it = names.rbegin(); it != names.rend(); ++it) {
        // One snapshot too big, or no file at all, is passed over like a damaged one.
        auto got = store.get_bounded("snapshots/" + *it, kMaxPacked);
        if (!got && !is_unreadable_file(got.error())) return fail(std::move(got).error());
        auto bytes = got ? std::move(*got) : std::optional<Bytes>();
        if (!bytes) {
            unreadable = true;
            continue;
        }
        auto read = decode(std::move(*bytes));
        if (!read) {
            unreadable = true;
            continue;
        }
        const Snapshot& snapshot = read->snapshot_of();
        if (snapshot.library && *snapshot.library != format->library) {
            db::log::write(kLogTarget, db::log::Level::Info, "snapshot of another library skipped", {{"name", *it}});
            continue;
        }
        if (snapshot.format > kFormat) return fail(format_error("format " + std::to_string(snapshot.format)));
        if (snapshot.schema > kSchema) return fail(CatalogError::plain(ErrorKind::SyncAppTooOld));
        return std::pair<FormatFile, Read>(std::move(*format), std::move(*read));
    }
    return fail(CatalogError::plain(unreadable ? ErrorKind::SyncIncomplete : ErrorKind::SyncNone));
}

struct WholeSnapshot {
    Snapshot snapshot;
    const Snapshot& snapshot_of() const { return snapshot; }
};

struct ReadThrough {
    PackedSnapshot packed;
    const Snapshot& snapshot_of() const { return packed.head; }
};

// Units per batch of a snapshot read through: a few MiB of states.
constexpr std::size_t kUnitBatch = 2048;

} // namespace

Result<LatestSnapshot> latest_snapshot(PlaceStore& store) {
    auto [format, read] = TRY(newest_snapshot(store, [](Bytes bytes) -> Result<WholeSnapshot> {
        return WholeSnapshot{TRY(decode_snapshot(bytes))};
    }));
    return LatestSnapshot{std::move(format), std::move(read.snapshot)};
}

Result<PackedSnapshot> latest_packed_snapshot(PlaceStore& store) {
    auto [format, read] = TRY(newest_snapshot(store, [](Bytes bytes) -> Result<ReadThrough> {
        PackedSnapshot packed;
        packed.head = TRY(read_snapshot_units(bytes, kUnitBatch, [&](std::vector<UnitState>& units) -> Result<void> {
            for (const auto& unit : units) {
                if (const auto clock = unit.clock_of(); clock && (!packed.newest || *clock > *packed.newest))
                    packed.newest = *clock;
                // A live root row is what gives a unit live rows.
                if ((unit.kind == sync::UnitKind::Work || unit.kind == sync::UnitKind::Edition) && unit.is_live())
                    packed.holds_live_records = true;
            }
            packed.units += units.size();
            return {};
        }));
        packed.packed = std::move(bytes);
        return ReadThrough{std::move(packed)};
    }));
    read.packed.format = std::move(format);
    return std::move(read.packed);
}

Result<Snapshot> PackedSnapshot::whole() const {
    Snapshot out = head;
    TRY(each_batch(kUnitBatch, [&](std::vector<UnitState>& units) -> Result<void> {
        for (auto& unit : units) out.units.push_back(std::move(unit));
        return {};
    }));
    return out;
}

Result<void> PackedSnapshot::each_batch(std::size_t batch, const UnitBatch& each) const {
    TRY(read_snapshot_units(packed, batch, each));
    return {};
}

Result<void> forget_device_files(PlaceStore& store, std::string_view device) {
    if (!place_keys::is_device_id(device)) return fail(CatalogError::not_found("sync device", std::string(device)));
    const std::string folder = place_keys::device_folder(device);
    auto entries = TRY(store.list(folder));
    std::erase_if(entries, [](const std::string& n) { return !place_keys::is_device_file(n); });
    // The device stays among the peers until everything else of it is gone.
    std::stable_partition(entries.begin(), entries.end(), [](const std::string& n) { return n != "device.json"; });
    for (const auto& entry : entries) TRY(store.remove(folder + "/" + entry));
    TRY(store.remove(folder + "/"));
    const std::string suffix = "-" + std::string(device) + ".json.gz";
    for (const auto& name : TRY(store.list("snapshots")))
        if (place_keys::is_snapshot_name(name) && name.ends_with(suffix)) TRY(store.remove("snapshots/" + name));
    return {};
}

} // namespace catalog_core::sync_files
