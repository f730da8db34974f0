#include "catalog_core/export/export_json.hpp"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <cerrno>
#include <cstdio>
#include <istream>
#include <iterator>
#include <streambuf>
#include <system_error>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "catalog_core/catalog/catalog.hpp"
#include "catalog_core/catalog/image_store.hpp"
#include "catalog_core/catalog/library_snapshot.hpp"
#include "catalog_core/db/log.hpp"
#include "catalog_core/export/backup.hpp"
#include "catalog_core/export/document_slices.hpp"
#include "catalog_core/export/upgrade.hpp"

namespace fs = std::filesystem;

namespace catalog_core::export_json {

namespace {

constexpr std::string_view kLogTarget = "catalog_core::export::json";
// No text or number the app writes into library.json comes near this, white space before it
// included; the parser would gather a longer one whole (twice).
constexpr std::size_t kLongestToken = std::size_t{8} << 20;

CatalogError invalid(std::string text) { return CatalogError::with_text(ErrorKind::InvalidExport, std::move(text)); }
CatalogError io_on(const fs::path& path, int error) { return CatalogError::io_at(path, ErrorCause::io(error)); }

// The entry handed to the parser a chunk at a time, so that it is never held whole: never read
// past its declared size, and stopped at a text or number longer than kLongestToken, which the
// parser would otherwise gather whole. The parser sees the end of the input where it stops. A
// thread of its own inflates a few chunks ahead of the parser; a fault counts only once the parser
// reaches it, as if each chunk were read when wanted.
class EntryText final : public std::streambuf {
public:
    enum class Fault : std::uint8_t { None, Unreadable, TokenTooLong };

    EntryText(backup::ZipReader::Entry entry, std::uint64_t declared)
        : entry_(std::move(entry)), declared_(declared), spare_(kAhead + 1, std::vector<char>(backup::kCopyChunk)) {
        try {
            reader_ = std::thread([this] { read_ahead(); });
        } catch (const std::system_error&) {
            // no thread to spare: each chunk is read when the parser wants it
        }
    }
    EntryText(const EntryText&) = delete;
    EntryText& operator=(const EntryText&) = delete;
    ~EntryText() override {
        {
            const std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        room_.notify_one();
        if (reader_.joinable()) reader_.join();
    }

    Fault fault() const { return fault_; }

protected:
    int_type underflow() override {
        if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
        if (ended_) return traits_type::eof();
        Piece piece = reader_.joinable() ? take_ahead() : next(own_buffer());
        if (piece.size == 0) {
            ended_ = true;
            fault_ = piece.fault;
            return traits_type::eof();
        }
        current_ = std::move(piece.bytes);
        setg(current_.data(), current_.data(), current_.data() + piece.size);
        return traits_type::to_int_type(*gptr());
    }

private:
    static constexpr std::size_t kAhead = 4;

    // Bytes to parse, or (size 0) the end of the input with the fault that ends it, if any.
    struct Piece {
        std::vector<char> bytes;
        std::size_t size = 0;
        Fault fault = Fault::None;
    };

    std::vector<char> own_buffer() {
        if (!current_.empty()) return std::move(current_);
        auto buffer = std::move(spare_.back());
        spare_.pop_back();
        return buffer;
    }

    Piece take_ahead() {
        std::unique_lock lock(mutex_);
        if (!current_.empty()) spare_.push_back(std::move(current_));
        room_.notify_one();
        filled_.wait(lock, [&] { return !ready_.empty(); });
        Piece piece = std::move(ready_.front());
        ready_.pop_front();
        return piece;
    }

    Piece next(std::vector<char> buffer) {
        const auto stop = [](Fault fault) { return Piece{{}, 0, fault}; };
        auto n = entry_.read(buffer.data(), buffer.size());
        if (!n) return stop(Fault::Unreadable);
        if (*n == 0) return stop(read_ == declared_ ? Fault::None : Fault::Unreadable);
        if (*n > declared_ - read_) return stop(Fault::Unreadable); // longer than declared
        read_ += *n;
        if (!scan(std::string_view(buffer.data(), *n))) return stop(Fault::TokenTooLong);
        return Piece{std::move(buffer), *n, Fault::None};
    }

    void read_ahead() {
        for (;;) {
            std::vector<char> buffer;
            {
                std::unique_lock lock(mutex_);
                room_.wait(lock, [&] { return stopping_ || (ready_.size() < kAhead && !spare_.empty()); });
                if (stopping_) return;
                buffer = std::move(spare_.back());
                spare_.pop_back();
            }
            Piece piece = next(std::move(buffer));
            const bool last = piece.size == 0;
            {
                const std::lock_guard lock(mutex_);
                ready_.push_back(std::move(piece));
            }
            filled_.notify_one();
            if (last) return;
        }
    }

    // Follows strings (and their escapes) across chunks and measures the token under way: from the
    // last structural character, or from the opening quote of a text.
    bool scan(std::string_view bytes) {
        for (const char c : bytes) {
            if (in_string_) {
                if (escaped_) escaped_ = false;
                else if (c == '\\') escaped_ = true;
                else if (c == '"') {
                    in_string_ = false;
                    token_ = 0;
                    continue;
                }
            } else if (c == '"') {
                in_string_ = true;
                token_ = 0;
                continue;
            } else if (c == ',' || c == ':' || c == '[' || c == ']' || c == '{' || c == '}') {
                // The parser keeps the white space before a token with the token.
                token_ = 0;
                continue;
            }
            if (++token_ > kLongestToken) return false;
        }
        return true;
    }

    // the reading thread's own
    backup::ZipReader::Entry entry_;
    std::uint64_t declared_;
    std::uint64_t read_ = 0;
    bool in_string_ = false;
    bool escaped_ = false;
    std::size_t token_ = 0;
    // the parser's own
    std::vector<char> current_;
    Fault fault_ = Fault::None;
    bool ended_ = false;
    // shared
    std::mutex mutex_;
    std::condition_variable room_, filled_;
    std::vector<std::vector<char>> spare_;
    std::deque<Piece> ready_;
    bool stopping_ = false;
    std::thread reader_;
};


// A list of the document read record by record while the text is parsed: each record's parsed
// value lives only until the record is read. From the first record that does not read, the rest
// stay parsed for the document's own reading, which refuses it as it always did.
template <class T>
struct StreamedList {
    std::string_view key;
    void (*upgrade)(nlohmann::json&);
    bool taken = false; // the key's last value is an array read here
    std::vector<T> records;
    nlohmann::json rest = nlohmann::json::array();

    void restart(bool array) {
        taken = array;
        records.clear();
        rest = nlohmann::json::array();
    }

    void add(nlohmann::json value) {
        if (rest.empty()) {
            T record{};
            if (read_listed(value, upgrade, record)) {
                records.push_back(std::move(record));
                return;
            }
        }
        rest.push_back(std::move(value));
    }

    // The records read here first, then those the document's reading gave.
    void put_back(nlohmann::json& root) {
        if (taken && root.is_object()) root[std::string(key)] = std::move(rest);
    }
    void merge_into(std::vector<T>& out) {
        if (!taken) return;
        std::move(out.begin(), out.end(), std::back_inserter(records));
        out = std::move(records);
    }
};

// The records of both lists read on a thread of their own while the text is parsed. The values
// wait in a short queue in the document's order and one thread reads them, so the lists end as the
// parse alone would leave them; the queue's bound keeps the parsed values few.
class RecordReader {
public:
    RecordReader(StreamedList<Work>& works, StreamedList<Edition>& editions)
        : works_(works), editions_(editions) {
        try {
            thread_ = std::thread([this] { run(); });
        } catch (const std::system_error&) {
            // no thread to spare: each record is read as its text ends
        }
    }
    RecordReader(const RecordReader&) = delete;
    RecordReader& operator=(const RecordReader&) = delete;
    ~RecordReader() { finish(); }

    void add(bool work, nlohmann::json value) {
        if (!thread_.joinable()) return work ? works_.add(std::move(value)) : editions_.add(std::move(value));
        std::unique_lock lock(mutex_);
        room_.wait(lock, [&] { return queue_.size() < kQueued; });
        queue_.emplace_back(work, std::move(value));
        waiting_.notify_one();
    }

    // Every value handed over is read.
    void drain() {
        if (!thread_.joinable()) return;
        std::unique_lock lock(mutex_);
        idle_.wait(lock, [&] { return queue_.empty() && !busy_; });
    }

    // Drained and stopped; what the thread threw, if anything.
    std::exception_ptr finish() {
        {
            const std::lock_guard lock(mutex_);
            stopping_ = true;
            waiting_.notify_one();
        }
        if (thread_.joinable()) thread_.join();
        return thrown_;
    }

private:
    static constexpr std::size_t kQueued = 64;

    void run() {
        std::unique_lock lock(mutex_);
        for (;;) {
            waiting_.wait(lock, [&] { return !queue_.empty() || stopping_; });
            if (queue_.empty()) return;
            auto [work, value] = std::move(queue_.front());
            queue_.pop_front();
            busy_ = true;
            room_.notify_one();
            lock.unlock();
            try {
                if (!thrown_) work ? works_.add(std::move(value)) : editions_.add(std::move(value));
            } catch (...) {
                thrown_ = std::current_exception();
            }
            lock.lock();
            busy_ = false;
            if (queue_.empty()) idle_.notify_all();
        }
    }

    StreamedList<Work>& works_;
    StreamedList<Edition>& editions_;
    std::mutex mutex_;
    std::condition_variable room_, waiting_, idle_;
    std::deque<std::pair<bool, nlohmann::json>> queue_;
    bool busy_ = false;
    bool stopping_ = false;
    std::exception_ptr thrown_;
    std::thread thread_;
};

// nlohmann's DOM builder with the depth limit of json::parse_bounded, which hands each element of
// the works and the editions to its list instead of keeping it in the document.
class StreamingDom {
public:
    using value_t = nlohmann::json;

    StreamingDom(value_t& root, StreamedList<Work>& works, StreamedList<Edition>& editions, RecordReader& reader)
        : dom_(root, true), works_(works), editions_(editions), reader_(reader),
          bounds_(json::ValueBounds::document(is_document_key)) {}

    bool null() { return scalar([](auto& d) { return d.null(); }); }
    bool boolean(bool v) { return scalar([&](auto& d) { return d.boolean(v); }); }
    bool number_integer(value_t::number_integer_t v) { return scalar([&](auto& d) { return d.number_integer(v); }); }
    bool number_unsigned(value_t::number_unsigned_t v) {
        return scalar([&](auto& d) { return d.number_unsigned(v); });
    }
    bool number_float(value_t::number_float_t v, const value_t::string_t& s) {
        return scalar([&](auto& d) { return d.number_float(v, s); });
    }
    bool string(value_t::string_t& v) { return scalar([&](auto& d) { return d.string(v); }); }
    bool binary(value_t::binary_t& v) { return scalar([&](auto& d) { return d.binary(v); }); }
    bool key(value_t::string_t& v) {
        if (bounds_.key(v) == Step::Skip) return true;
        if (depth_ == 1) root_key_ = v;
        return record_ ? record_->key(v) : dom_.key(v);
    }
    bool start_object(std::size_t n) {
        if (const auto s = bounds_.open(false); s != Step::Keep) return passed_over(s);
        return open(false) && (record_ ? record_->start_object(n) : dom_.start_object(n));
    }
    bool end_object() {
        if (bounds_.close() == Step::Skip) return --skipped_, true;
        return close(record_ ? record_->end_object() : dom_.end_object());
    }
    bool start_array(std::size_t n) {
        if (const auto s = bounds_.open(true); s != Step::Keep) return passed_over(s);
        return open(true) && (record_ ? record_->start_array(n) : dom_.start_array(n));
    }
    bool end_array() {
        if (bounds_.close() == Step::Skip) return --skipped_, true;
        return close(record_ ? record_->end_array() : dom_.end_array());
    }
    bool parse_error(std::size_t at, const std::string& token, const nlohmann::detail::exception& e) {
        return dom_.parse_error(at, token, e);
    }
    bool too_deep() const { return too_deep_; }
    const std::string* refusal() const { return refused_ ? &bounds_.refusal() : nullptr; }

private:
    using Builder = nlohmann::detail::json_sax_dom_parser<value_t>;
    using Step = json::ValueBounds::Step;

    // A container opened inside a member that is not read, or a value past the bounds.
    bool passed_over(Step s) {
        if (s == Step::Refuse) return refused_ = true, false;
        if (++skipped_ + depth_ <= json::kMaxDepth) return true;
        too_deep_ = true;
        return false;
    }

    // A value begins at the current depth.
    void begin_value(bool array) {
        if (depth_ == 1) {
            // A key given again starts its list afresh, once what its first value held is read.
            if (root_key_ == works_.key) reader_.drain(), works_.restart(array), list_ = array ? 1 : 0;
            else if (root_key_ == editions_.key) reader_.drain(), editions_.restart(array), list_ = array ? 2 : 0;
            else list_ = 0;
        } else if (depth_ == 2 && list_ != 0 && !record_) {
            record_value_ = nullptr;
            record_.emplace(record_value_, true);
        }
    }

    template <class Event>
    bool scalar(Event&& event) {
        if (const auto s = bounds_.scalar(); s != Step::Keep) return s == Step::Skip || (refused_ = true, false);
        begin_value(false);
        if (!record_) return event(dom_);
        const bool ok = event(*record_);
        if (depth_ == 2) finish_record();
        return ok;
    }

    bool open(bool array) {
        begin_value(array);
        if (++depth_ <= json::kMaxDepth) return true;
        too_deep_ = true;
        return false;
    }

    bool close(bool ok) {
        --depth_;
        if (record_ && depth_ == 2) finish_record();
        return ok;
    }

    void finish_record() {
        record_.reset();
        reader_.add(list_ == 1, std::move(record_value_));
        record_value_ = nullptr;
    }

    Builder dom_;
    StreamedList<Work>& works_;
    StreamedList<Edition>& editions_;
    RecordReader& reader_;
    std::string root_key_;
    int list_ = 0; // the list whose array is open at depth 2: 1 the works, 2 the editions
    std::optional<Builder> record_;
    value_t record_value_;
    int depth_ = 0;
    bool too_deep_ = false;
    json::ValueBounds bounds_;
    int skipped_ = 0; // containers open in a member passed over
    bool refused_ = false;
};

// The document parsed and read as read_document reads it, the works and the editions read while
// their text is parsed.
template <class Input>
json::ReadResult<ExportFile> parse_and_read_document(Input&& text) {
    nlohmann::json root;
    StreamedList<Work> works{"works", exports::upgrade_work_json};
    StreamedList<Edition> editions{"editions", exports::upgrade_edition_json};
    {
        RecordReader reader(works, editions);
        StreamingDom dom(root, works, editions, reader);
        std::optional<json::ReadResult<ExportFile>> refused;
        try {
            const bool read = nlohmann::json::sax_parse(std::forward<Input>(text), &dom);
            if (dom.too_deep()) refused = json::read_fail({json::too_deep_text()});
            else if (const auto* refusal = dom.refusal()) refused = json::read_fail({*refusal});
            else if (!read) refused = json::read_fail({"not a JSON value"});
        } catch (const nlohmann::json::exception& e) {
            refused = json::read_fail({e.what()});
        }
        // What a record's reading threw came earlier in the text than where the parse stopped.
        if (auto thrown = reader.finish()) {
            try {
                std::rethrow_exception(thrown);
            } catch (const nlohmann::json::exception& e) {
                return json::read_fail({e.what()});
            }
        }
        if (refused) return std::move(*refused);
    }
    works.put_back(root);
    editions.put_back(root);
    auto file = TRY(read_document(root));
    works.merge_into(file.data.works);
    editions.merge_into(file.data.editions);
    return file;
}

} // namespace

std::string document_text(const ExportFile& file) { return json::to_pretty(file); }

json::ReadResult<ExportFile> read_document(nlohmann::json& document) {
    exports::upgrade_editions_json(document);
    exports::upgrade_works_json(document);
    return json::read<ExportFile>(document, json::ReadMode::Stored);
}

Result<OpenExport> read_export(const fs::path& path) {
    auto opened = backup::ZipReader::open(path);
    if (!opened) {
        if (opened.error().kind() == ErrorKind::Io) return fail(std::move(opened).error());
        return fail(invalid("not a zip archive"));
    }
    auto archive = std::move(*opened);
    const auto index = archive.locate(kDocumentName);
    if (!index || !archive.declared_size(*index) || !archive.open_entry(*index))
        return fail(invalid("no library.json: not a Reelhaven export"));
    const std::uint64_t declared = *archive.declared_size(*index);
    if (declared > kDocumentCap)
        return fail(invalid(fmt::format("library.json is larger than an export can be ({} MiB)", kDocumentCap >> 20)));
    const auto read_entry = [&]() -> Result<ExportFile> {
        auto entry = archive.open_entry(*index);
        if (!entry) return fail(invalid("unreadable library.json"));
        EntryText text(std::move(*entry), declared);
        std::istream stream(&text);
        auto file = parse_and_read_document(stream);
        if (text.fault() == EntryText::Fault::Unreadable) return fail(invalid("unreadable library.json"));
        if (text.fault() == EntryText::Fault::TokenTooLong)
            return fail(invalid(fmt::format("library.json holds a value longer than {} MiB", kLongestToken >> 20)));
        if (!file) return fail(invalid("library.json: " + file.error().message));
        return std::move(*file);
    };
    // Read in slices first; whatever that reading does not take whole, the entry is read again.
    std::optional<ExportFile> file;
    {
        auto entry = archive.open_entry(*index);
        if (!entry) return fail(invalid("unreadable library.json"));
        EntryText text(std::move(*entry), declared);
        std::istream stream(&text);
        file = read_in_slices(stream);
        if (text.fault() != EntryText::Fault::None) file.reset();
    }
    if (!file) file = TRY(read_entry());
    const auto& header = file->header;
    if (header.format != kFormat && header.format != kFormerFormat) return fail(invalid("not a Reelhaven export"));
    if (header.format_version > kFormatVersion)
        return fail(invalid(fmt::format("made by a newer version of the application (format {})", header.format_version)));
    return OpenExport{std::move(archive), std::move(*file)};
}

Result<exports::ExportSummary> inspect_export(const fs::path& path) {
    auto file = TRY(read_export(path)).file; // the archive closes here
    return exports::summarize(file.data, file.header.app_version, file.header.exported_at);
}

Result<exports::ExportSummary> export_json(Catalog& catalog, const fs::path& library, const fs::path& target) {
    auto snapshot = TRY(LibrarySnapshot::open(catalog, library));
    return export_json(snapshot, target);
}

Result<exports::ExportSummary> export_json(LibrarySnapshot& snapshot, const fs::path& target) {
    backup::testing::reached("json export under way");
    const fs::path& library = snapshot.library();
    ExportFile file;
    file.header.exported_at = snapshot.taken_at();
    file.header.config = TRY(LibraryConfig::load(library));
    file.data = TRY(exports::load_catalog(snapshot.database()));
    snapshot.end_read();
    // What the store lacks is left out before the document is written, its artworks with it.
    auto images = TRY(exports::images_at_hand(library, file.data));

    auto archive = TRY(backup::PartialZip::create(target));
    TRY(archive.begin_entry(kDocumentName, backup::Method::Deflated, false));
    TRY(archive.write(document_text(file)));

    char buffer[backup::kFileBuffer];
    for (const auto& [name, image] : images.present) {
        const auto source = TRY(media::original_path(library, image.sha256, image.ext));
        auto in = TRY(media::open_original_to_copy(library, image.sha256, image.ext));
        // Gone since it was looked at: the document names it, so the archive cannot do without it.
        if (!in) return fail(io_on(source, ENOENT));
        std::setvbuf(in->get(), buffer, _IOFBF, sizeof buffer);
        TRY(archive.begin_entry(name, backup::Method::Stored, false));
        auto copied = backup::copy_with_sha256(in->get(), archive);
        if (!copied) {
            const auto& f = copied.error();
            const int error = f.error ? f.error.value() : EIO;
            return fail(io_on(f.side == backup::CopyFailure::Side::Read ? source : archive.partial(), error));
        }
    }
    TRY(archive.commit());

    auto summary = exports::summarize(file.data, kAppVersion, file.header.exported_at);
    summary.images_left_out = std::move(images.left_out);
    db::log::write(kLogTarget, db::log::Level::Info, "JSON export written",
                   {{"path", target}, {"works", static_cast<std::uint64_t>(summary.works)}});
    return summary;
}

} // namespace catalog_core::export_json
