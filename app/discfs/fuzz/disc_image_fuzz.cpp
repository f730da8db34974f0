// Any bytes as a disc image: opened as UDF or ISO 9660, every node found, and the start and the end
// of every file read, as the mount program would serve them.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "disc_image.hpp"

using reelhaven::discfs::DiscImage;
using reelhaven::discfs::Node;

namespace {

void walk(DiscImage& image, const std::string& path, const Node& node, std::vector<char>& buffer) {
    if (!node.folder) {
        auto handle = image.open_file(node);
        if (!handle) return;
        (void)image.read(*handle, node, 0, buffer.data(), buffer.size());
        if (node.size > buffer.size()) (void)image.read(*handle, node, node.size - 100, buffer.data(), buffer.size());
        (void)image.read(*handle, node, node.size + 1, buffer.data(), buffer.size());
        image.close_file(*handle);
        return;
    }
    for (const auto& name : node.children) {
        const auto child = path == "/" ? "/" + name : path + "/" + name;
        if (const Node* n = image.find(child)) walk(image, child, *n, buffer);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const int fd = ::memfd_create("image", MFD_CLOEXEC);
    if (fd < 0) return 0;
    if (::write(fd, data, size) != static_cast<ssize_t>(size)) {
        ::close(fd);
        return 0;
    }
    auto opened = DiscImage::open("/proc/self/fd/" + std::to_string(fd));
    ::close(fd);
    if (!opened) return 0;
    std::vector<char> buffer(8192);
    if (const Node* root = (*opened)->find("/")) walk(**opened, "/", *root, buffer);
    return 0;
}
