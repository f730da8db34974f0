#pragma once
// One raw deflate stream (default level) made of 1 MiB blocks deflated on several threads at once,
// each with the 32 KiB before it as dictionary: any inflater reads it as one stream.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include <zlib.h>

namespace catalog_core {

class ParallelDeflate {
public:
    // Receives the compressed bytes in order; false stops the stream.
    using Out = std::function<bool(std::string_view)>;

    static constexpr std::size_t kBlock = std::size_t{1} << 20;

    ParallelDeflate();

    bool add(std::string_view bytes, const Out& out);
    bool finish(const Out& out);

    // The input taken so far and its CRC-32.
    std::uint64_t size() const { return size_; }
    uLong crc() const { return crc_; }

private:
    bool flush(bool last, const Out& out);

    unsigned workers_;
    std::string pending_;
    std::string tail_; // the last 32 KiB written, the next batch's dictionary
    std::uint64_t size_ = 0;
    uLong crc_ = crc32(0, nullptr, 0);
};

} // namespace catalog_core
