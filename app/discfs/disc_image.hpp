#pragma once
// The file tree of a disc image, read once when it is opened: UDF first (libudfread), ISO 9660 as the
// fallback (libiso9660: Rock Ridge or Joliet names, else the ISO names without ";N" and a final ".").
// Only folders and regular files are kept, each name a single valid component; reads stay inside
// the file's own extent.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <tl/expected.hpp>

namespace reelhaven::discfs {

struct Node {
    bool folder = false;
    std::uint64_t size = 0;
    std::vector<std::string> children; // names, in the order the image lists them
    std::string image_path;            // UDF: the path inside the image
    std::uint64_t offset = 0;          // ISO 9660: the byte offset of the extent in the image
};

// A name from the image that may stand as one component of a path.
bool is_valid_name(std::string_view name);
// An ISO 9660 name as shown: without its ";N" version and a final ".".
std::string plain_iso_name(std::string_view name);

// Limits against hostile images: folder depth, and entries in all.
inline constexpr int kMaxDepth = 64;
inline constexpr std::size_t kMaxNodes = 200000;

class DiscImage {
public:
    virtual ~DiscImage() = default;
    // UDF, else ISO 9660; the error says why neither reads.
    static tl::expected<std::unique_ptr<DiscImage>, std::string> open(const std::string& path);

    // By absolute path inside the image ("/" is the root); null when there is none.
    const Node* find(std::string_view path) const;
    const std::string& label() const { return label_; }
    bool is_udf() const { return udf_; }
    std::size_t node_count() const { return nodes_.size(); }

    // Opens a file for reading; the handle goes back to read and close.
    virtual tl::expected<std::uintptr_t, int> open_file(const Node& node) = 0;
    // Up to size bytes at offset, never past the file's end; the count, or an errno value.
    virtual tl::expected<std::size_t, int> read(std::uintptr_t handle, const Node& node, std::uint64_t offset,
                                                char* buffer, std::size_t size) = 0;
    virtual void close_file(std::uintptr_t handle) = 0;

protected:
    // Adds a child to a folder; false when the name is invalid, taken or a limit is reached.
    bool add(const std::string& parent, const std::string& name, Node node);

    std::unordered_map<std::string, Node> nodes_;
    std::string label_;
    bool udf_ = false;
};

} // namespace reelhaven::discfs
