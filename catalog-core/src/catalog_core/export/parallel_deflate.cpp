/*
 * Input is gathered into batches of 1 MiB blocks, each block is deflated on its own thread, and
 * the results go out in input order as one stream. pending_ holds input not yet compressed, and
 * tail_ carries the end of one batch over as dictionary for the next. The CRC and size move on
 * only as blocks are handed out, so they cover the whole input only after finish, which must come
 * last because it writes the block that ends the stream.
 */
#include "catalog_core/export/parallel_deflate.hpp"

#include <algorithm>
#include <system_error>
#include <thread>
#include <vector>

namespace catalog_core {

namespace {

constexpr std::size_t kDictionary = 32768; // deflate's window
constexpr int kMemLevel = 8;                // zlib's default

// hardware_concurrency may return 0 when the count is unknown, which becomes 1. The cap of 8 also
// bounds a batch to 8 MiB of input.
unsigned deflate_workers() { return std::clamp(std::thread::hardware_concurrency(), 1u, 8u); }

// The views point into pending_ and tail_, so neither may change until every block is done. ok
// stays false on each early return.
struct DeflateBlock {
    std::string_view input;
    std::string_view dictionary; // the bytes just before the input
    bool last = false;
    std::string output;
    uLong crc = 0;
    bool ok = false;
};

// One block deflated on its own, ended by a sync flush (a byte boundary, the stream left open) or,
// for the last, finished; with its predecessor's last 32 KiB as dictionary it compresses as well as
// within one stream.
void deflate_block(DeflateBlock& block) {
    block.crc = crc32(0, reinterpret_cast<const Bytef*>(block.input.data()), static_cast<uInt>(block.input.size()));
    z_stream z{};
    // Negative window bits give raw deflate without header or trailer, so the outputs can simply
    // be joined.
    if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, kMemLevel, Z_DEFAULT_STRATEGY) != Z_OK)
        return;
    if (!block.dictionary.empty() &&
        deflateSetDictionary(&z, reinterpret_cast<const Bytef*>(block.dictionary.data()),
                             static_cast<uInt>(block.dictionary.size())) != Z_OK) {
        deflateEnd(&z);
        return;
    }
    block.output.resize(deflateBound(&z, static_cast<uLong>(block.input.size())) + 64);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(block.input.data()));
    z.avail_in = static_cast<uInt>(block.input.size());
    z.next_out = reinterpret_cast<Bytef*>(block.output.data());
    z.avail_out = static_cast<uInt>(block.output.size());
    const int flush = block.last ? Z_FINISH : Z_SYNC_FLUSH;
    for (;;) {
        // Resizing may move the buffer, so next_out is worked out afresh from the bytes already
        // used.
        if (z.avail_out == 0) {
            const std::size_t used = block.output.size();
            block.output.resize(used * 2);
            z.next_out = reinterpret_cast<Bytef*>(block.output.data() + used);
            z.avail_out = static_cast<uInt>(block.output.size() - used);
        }
        const int rc = deflate(&z, flush);
        if (rc == Z_STREAM_ERROR) break;
        // A sync flush is complete only when output space is left over; a full buffer may mean
        // more is waiting.
        if (block.last ? rc == Z_STREAM_END : (z.avail_in == 0 && z.avail_out != 0)) {
            block.ok = true;
            break;
        }
    }
    block.output.resize(z.total_out);
    deflateEnd(&z);
}

} // namespace

ParallelDeflate::ParallelDeflate() : workers_(deflate_workers()) {}

bool ParallelDeflate::add(std::string_view bytes, const Out& out) {
    // With 4 workers a batch is 4 MiB: adding 10 MiB at once flushes twice and leaves 2 MiB
    // pending.
    const std::size_t batch = kBlock * workers_;
    while (!bytes.empty()) {
        const std::size_t take = std::min(bytes.size(), batch - pending_.size());
        pending_.append(bytes.substr(0, take));
        bytes.remove_prefix(take);
        if (pending_.size() == batch && !flush(false, out)) return false;
    }
    return true;
}

bool ParallelDeflate::finish(const Out& out) { return flush(true, out); }

bool ParallelDeflate::flush(bool last, const Out& out) {
    std::vector<DeflateBlock> blocks;
    std::string_view rest = pending_;
    std::string_view before = tail_;
    // The body runs at least once, so finish still writes a closing block when nothing is pending.
    do {
        DeflateBlock block;
        block.input = rest.substr(0, kBlock);
        rest.remove_prefix(block.input.size());
        block.dictionary = before.size() > kDictionary ? before.substr(before.size() - kDictionary) : before;
        block.last = last && rest.empty();
        before = block.input;
        blocks.push_back(std::move(block));
    } while (!rest.empty());
    std::vector<std::thread> threads;
    std::size_t started = 1;
    try {
        // blocks is complete by now; growing it later would invalidate the references the threads
        // hold.
        for (; started < blocks.size(); ++started) threads.emplace_back(deflate_block, std::ref(blocks[started]));
    } catch (const std::system_error&) {
        // No thread to be had: the blocks not handed over are deflated here.
    }
    deflate_block(blocks[0]);
    for (std::size_t i = started; i < blocks.size(); ++i) deflate_block(blocks[i]);
    for (auto& t : threads) t.join();
    for (const auto& block : blocks) {
        if (!block.ok || !out(block.output)) return false;
        // Each CRC was started from 0, so joining them needs the length of the block being
        // appended.
        crc_ = crc32_combine(crc_, block.crc, static_cast<z_off_t>(block.input.size()));
        size_ += block.input.size();
    }
    // An empty batch leaves tail_ as it was.
    const std::string_view kept = std::string_view(pending_).substr(pending_.size() - std::min(pending_.size(), kDictionary));
    if (!kept.empty()) tail_.assign(kept);
    pending_.clear();
    return true;
}

} // namespace catalog_core
