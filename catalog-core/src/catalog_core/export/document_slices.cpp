#include "catalog_core/export/document_slices.hpp"

#include <malloc.h>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <iterator>
#include <mutex>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "catalog_core/domain/json/reader.hpp"
#include "catalog_core/domain/json/text_reader.hpp"
#include "catalog_core/export/upgrade.hpp"

namespace catalog_core::export_json {

namespace {

constexpr std::size_t kWorkers = 4;
// A batch is a few hundred records: large enough that handing it over costs little against its
// reading, small enough that the workers share the lists evenly.
constexpr std::size_t kBatchRecords = 256;
constexpr std::size_t kBatchBytes = std::size_t{1} << 20;
// Batches handed over and not yet read, at most: what waits is text, freed once read.
constexpr std::size_t kBatchesAhead = 4 * kWorkers;
constexpr std::size_t kChunk = std::size_t{256} << 10;
constexpr std::size_t kTrimEvery = std::size_t{32} << 20;
// Text held whole for one record, and for the rest of the document; past them the one-pass
// reading, which builds only what it keeps, takes the document.
constexpr std::size_t kMaxRecordText = std::size_t{16} << 20;
constexpr std::size_t kMaxSkeletonText = std::size_t{64} << 20;

enum class List : std::uint8_t { None, Works, Editions };

struct Batch {
    List list = List::None;
    std::vector<std::string> texts;
    std::size_t bytes = 0;
    std::vector<Work> works;
    std::vector<Edition> editions;
};

template <class T>
bool read_record(const std::string& text, void (*upgrade)(nlohmann::json&), std::vector<T>& out) {
    auto value = json::parse_bounded(text, json::ValueBounds::record());
    if (!value) return false;
    T record{};
    if (!read_listed(*value, upgrade, record)) return false;
    out.push_back(std::move(record));
    return true;
}

bool read_batch(Batch& batch) {
    try {
        for (const auto& text : batch.texts) {
            const bool read = batch.list == List::Works ? read_record(text, exports::upgrade_work_json, batch.works)
                                                        : read_record(text, exports::upgrade_edition_json, batch.editions);
            if (!read) return false;
        }
    } catch (...) {
        return false; // the one-pass reading meets the same record and answers for it
    }
    batch.texts = {};
    return true;
}

// Batches read by a few threads, each kept where it was handed over so that the lists keep the
// text's order. Without threads, each batch is read as it is handed over.
class Readers {
public:
    Readers() {
        try {
            for (std::size_t i = 0; i < kWorkers; ++i) threads_.emplace_back([this] { run(); });
        } catch (const std::system_error&) {
            // fewer threads: those started read every batch
        }
    }
    Readers(const Readers&) = delete;
    Readers& operator=(const Readers&) = delete;
    ~Readers() {
        {
            const std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        failed_ = true; // what is left is not wanted
        waiting_.notify_all();
        for (auto& t : threads_) t.join();
    }

    bool failed() const { return failed_.load(); }

    void hand_over(Batch batch) {
        if (threads_.empty()) {
            if (!read_batch(batch)) failed_ = true;
            batches_.push_back(std::move(batch));
            return;
        }
        std::unique_lock lock(mutex_);
        room_.wait(lock, [&] { return pending_ < kBatchesAhead; });
        batches_.push_back(std::move(batch));
        todo_.push_back(&batches_.back());
        ++pending_;
        waiting_.notify_one();
    }

    // Every batch read; false when one did not read.
    bool finish() {
        std::unique_lock lock(mutex_);
        room_.wait(lock, [&] { return pending_ == 0; });
        return !failed_.load();
    }

    std::deque<Batch>& batches() { return batches_; }

private:
    void run() {
        std::unique_lock lock(mutex_);
        for (;;) {
            waiting_.wait(lock, [&] { return stopping_ || !todo_.empty(); });
            if (todo_.empty()) return;
            Batch* batch = todo_.front();
            todo_.pop_front();
            lock.unlock();
            if (!failed_.load() && !read_batch(*batch)) failed_ = true;
            lock.lock();
            --pending_;
            room_.notify_all();
        }
    }

    std::deque<Batch> batches_; // grows at its end only: the addresses handed over stay
    std::deque<Batch*> todo_;
    std::size_t pending_ = 0;
    std::atomic<bool> failed_{false};
    bool stopping_ = false;
    std::mutex mutex_;
    std::condition_variable waiting_, room_;
    std::vector<std::thread> threads_;
};

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// One pass over the text: the records of the two lists go to the readers, each replaced in the
// rest of the text (the skeleton) by a 0, which the skeleton's reading never keeps.
class Splitter {
public:
    explicit Splitter(Readers& readers) : readers_(readers) {}

    // False: the text is unusual, or a batch did not read.
    bool feed(std::string_view bytes) {
        std::size_t run = 0; // where the bytes not yet kept begin
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            const char c = bytes[i];
            if (in_string_) {
                if (escaped_) escaped_ = false;
                else if (c == '\\') {
                    if (in_key_) return false;
                    escaped_ = true;
                } else if (c == '"') {
                    in_string_ = false;
                    if (in_key_ && !key_done()) return false;
                } else if (in_key_) key_.push_back(c);
                continue;
            }
            if (in_record_) {
                if (c == '"') in_string_ = true;
                else if (c == '{' || c == '[') {
                    if (++depth_ > json::kMaxDepth) return false;
                } else if ((c == '}' || c == ']') && --depth_ == 2) {
                    record_.append(bytes.substr(run, i + 1 - run));
                    run = i + 1;
                    if (!record_done()) return false;
                }
                continue;
            }
            if (is_space(c)) continue;
            if (c == '{' && element_next_) {
                // A record begins: the skeleton keeps a 0 in its place.
                skeleton_.append(bytes.substr(run, i - run));
                skeleton_.push_back('0');
                run = i;
                element_next_ = false;
                in_record_ = true;
                ++depth_;
                continue;
            }
            if (!structure(c)) return false;
        }
        (in_record_ ? record_ : skeleton_).append(bytes.substr(run));
        if (record_.size() > kMaxRecordText || skeleton_.size() > kMaxSkeletonText) return false;
        return !readers_.failed();
    }

    // The whole text was fed: false unless it ended outside every value.
    bool end() {
        if (!started_ || in_record_ || in_string_ || depth_ != 0) return false;
        hand_over();
        return true;
    }

    std::string& skeleton() { return skeleton_; }
    bool taken(List list) const { return list == List::Works ? works_seen_ : editions_seen_; }

private:
    // A character outside strings and records.
    bool structure(char c) {
        if (!started_) {
            if (c != '{') return false;
            started_ = true;
        }
        if (value_of_ != List::None) {
            // A list's value: an array, or the one-pass reading decides.
            if (c != '[') return false;
            list_ = value_of_;
            value_of_ = List::None;
            element_next_ = true;
            ++depth_;
            return true;
        }
        if (list_ != List::None && depth_ == 2) {
            // Within a list: records (above), commas between them, and its end.
            if (element_next_ && c != ']') return false;
            if (c == ',') element_next_ = true;
            else if (c == ']') list_ = List::None, element_next_ = false, --depth_;
            else return false;
            return true;
        }
        switch (c) {
        case '"':
            in_string_ = true;
            if (depth_ == 1 && key_next_) {
                in_key_ = true;
                key_.clear();
            }
            return true;
        case '{':
        case '[':
            key_next_ = c == '{' && depth_ == 0;
            return ++depth_ <= json::kMaxDepth;
        case '}':
        case ']': return --depth_ >= 0;
        case ',':
            key_next_ = depth_ == 1;
            return true;
        case ':':
            if (depth_ == 1) {
                key_next_ = false;
                value_of_ = key_list_;
                key_list_ = List::None;
            }
            return true;
        default: return true;
        }
    }

    // A key of the document's object ends: a list given twice is the one-pass reading's.
    bool key_done() {
        in_key_ = false;
        key_next_ = false;
        key_list_ = key_ == "works" ? List::Works : key_ == "editions" ? List::Editions : List::None;
        bool& seen = key_list_ == List::Works ? works_seen_ : editions_seen_;
        if (key_list_ == List::None) return true;
        if (seen) return false;
        seen = true;
        return true;
    }

    bool record_done() {
        in_record_ = false;
        if (record_.size() > kMaxRecordText) return false;
        if (batch_.list != list_) hand_over();
        batch_.list = list_;
        batch_.bytes += record_.size();
        batch_.texts.push_back(std::move(record_));
        record_.clear();
        if (batch_.texts.size() >= kBatchRecords || batch_.bytes >= kBatchBytes) hand_over();
        return !readers_.failed();
    }

    void hand_over() {
        if (!batch_.texts.empty()) readers_.hand_over(std::move(batch_));
        batch_ = Batch{};
    }

    Readers& readers_;
    std::string skeleton_;
    std::string record_;
    std::string key_;
    Batch batch_;
    int depth_ = 0;
    bool started_ = false;
    bool in_string_ = false;
    bool escaped_ = false;
    bool in_key_ = false;
    bool key_next_ = false;
    bool in_record_ = false;
    bool element_next_ = false;
    List key_list_ = List::None;
    List value_of_ = List::None;
    List list_ = List::None;
    bool works_seen_ = false;
    bool editions_seen_ = false;
};

} // namespace

std::optional<ExportFile> read_in_slices(std::istream& text) {
    std::optional<Splitter> splitter;
    std::deque<Batch> batches;
    {
        Readers readers;
        splitter.emplace(readers);
        std::vector<char> chunk(kChunk);
        std::size_t fed = 0;
        for (;;) {
            const auto n = text.rdbuf()->sgetn(chunk.data(), static_cast<std::streamsize>(chunk.size()));
            if (n <= 0) break;
            if (!splitter->feed(std::string_view(chunk.data(), static_cast<std::size_t>(n)))) return std::nullopt;
            // The parsed values freed between the records kept, in every reader's arena, given back
            // as the text goes: kept to the end, they raised the peak of a 76,000-work import by 90 MB.
            fed += static_cast<std::size_t>(n);
            if (fed % kTrimEvery < static_cast<std::size_t>(n)) ::malloc_trim(0);
        }
        if (!splitter->end() || !readers.finish()) return std::nullopt;
        batches = std::move(readers.batches());
    } // the readers' threads end here

    auto root = json::parse_bounded(splitter->skeleton(), json::ValueBounds::document(is_document_key));
    if (!root || !root->is_object()) return std::nullopt;
    splitter->skeleton() = {};
    // The 0s that held the records' places, given up as the one-pass reading gives up its records.
    if (splitter->taken(List::Works)) (*root)["works"] = nlohmann::json::array();
    if (splitter->taken(List::Editions)) (*root)["editions"] = nlohmann::json::array();
    auto file = read_document(*root);
    if (!file) return std::nullopt;

    ::malloc_trim(0); // before the lists' buffers are made again whole
    std::vector<Work> works;
    std::vector<Edition> editions;
    std::size_t work_count = 0, edition_count = 0;
    for (const auto& b : batches) work_count += b.works.size(), edition_count += b.editions.size();
    works.reserve(work_count + file->data.works.size());
    editions.reserve(edition_count + file->data.editions.size());
    for (auto& b : batches) {
        std::move(b.works.begin(), b.works.end(), std::back_inserter(works));
        std::move(b.editions.begin(), b.editions.end(), std::back_inserter(editions));
        b = Batch{};
    }
    std::move(file->data.works.begin(), file->data.works.end(), std::back_inserter(works));
    std::move(file->data.editions.begin(), file->data.editions.end(), std::back_inserter(editions));
    file->data.works = std::move(works);
    file->data.editions = std::move(editions);
    return std::move(*file);
}

} // namespace catalog_core::export_json
