/*
 * Opens a disc image, builds its whole folder tree in memory, then serves file reads from it.
 * DiscImage::open picks the reader and calls load, which puts the root into nodes_ and starts
 * walk; walk goes down folder by folder and passes entries to add, which keys them by full path.
 * From then on find answers from nodes_ alone, and file data comes through open_file, read and
 * close_file. The UDF reader needs a library handle per open file, while the ISO reader shares one
 * descriptor and locates data by the byte offset kept in the node.
 */
#include "disc_image.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <functional>

#include <cdio/iso9660.h>
#include <udfread/udfread.h>

namespace reelhaven::discfs {

namespace {

std::string child_path(const std::string& parent, const std::string& name) {
    // The root already ends in a slash: "/" and "a" give "/a", while "/a" and "b" give "/a/b".
    // These strings are the keys of nodes_, so a doubled slash would hide the entry from find.
    return parent == "/" ? "/" + name : parent + "/" + name;
}

class UdfImage final : public DiscImage {
public:
    explicit UdfImage(udfread* udf) : udf_handle_(udf) { udf_ = true; }
    ~UdfImage() override { udfread_close(udf_handle_); }

    void load() {
        if (const char* id = udfread_get_volume_id(udf_handle_)) label_ = id;
        // add refuses a child whose parent is not yet a folder in nodes_, so the root is put in by
        // hand before the walk.
        nodes_["/"] = Node{true, 0, {}, "/", 0};
        walk("/", 0);
    }

    tl::expected<std::uintptr_t, int> open_file(const Node& node) override {
        UDFFILE* file = udfread_file_open(udf_handle_, node.image_path.c_str());
        if (!file) return tl::unexpected(EIO);
        return reinterpret_cast<std::uintptr_t>(file);
    }

    tl::expected<std::size_t, int> read(std::uintptr_t handle, const Node& node, std::uint64_t offset, char* buffer,
                                        std::size_t size) override {
        if (offset >= node.size) return 0;
        // Subtracting cannot wrap, because offset is below node.size here, whereas offset + size
        // could. For a file of 5000 bytes, a request for 4096 at offset 4096 is cut to 904.
        if (size > node.size - offset) size = static_cast<std::size_t>(node.size - offset);
        auto* file = reinterpret_cast<UDFFILE*>(handle);
        // The position belongs to the handle and is shared by the seek and the reads after it, so
        // two calls on one handle must not overlap.
        if (udfread_file_seek(file, static_cast<int64_t>(offset), UDF_SEEK_SET) != static_cast<int64_t>(offset))
            return tl::unexpected(EIO);
        std::size_t done = 0;
        while (done < size) {
            const ssize_t n = udfread_file_read(file, buffer + done, size - done);
            if (n < 0) return tl::unexpected(EIO);
            if (n == 0) break;
            done += static_cast<std::size_t>(n);
        }
        return done;
    }

    void close_file(std::uintptr_t handle) override { udfread_file_close(reinterpret_cast<UDFFILE*>(handle)); }

private:
    void walk(const std::string& path, int depth) {
        if (depth >= kMaxDepth) return;
        UDFDIR* dir = udfread_opendir(udf_handle_, path.c_str());
        if (!dir) return;
        std::vector<std::string> folders;
        udfread_dirent entry{};
        while (udfread_readdir(dir, &entry)) {
            if (!entry.d_name) continue;
            const std::string name = entry.d_name;
            if (!is_valid_name(name)) continue;
            const auto full = child_path(path, name);
            if (entry.d_type == UDF_DT_DIR) {
                // Only a folder that add accepted is queued; a repeated name or a full tree is
                // therefore not walked.
                if (add(path, name, Node{true, 0, {}, full, 0})) folders.push_back(full);
            } else if (entry.d_type == UDF_DT_REG) {
                UDFFILE* file = udfread_file_open(udf_handle_, full.c_str());
                if (!file) continue;
                const int64_t size = udfread_file_size(file);
                udfread_file_close(file);
                // A negative size would turn into a huge unsigned one in the cast below, and read
                // relies on node.size as its bound.
                if (size < 0) continue;
                add(path, name, Node{false, static_cast<std::uint64_t>(size), {}, full, 0});
            }
        }
        // The directory is closed before the recursion, so however deep the tree is, one directory
        // at a time is open.
        udfread_closedir(dir);
        for (const auto& f : folders) walk(f, depth + 1);
    }

    udfread* udf_handle_;
};

class IsoImage final : public DiscImage {
public:
    // Takes ownership of both iso and fd; the destructor closes them. size is the bound against
    // which recorded extents are checked.
    IsoImage(iso9660_t* iso, int fd, std::uint64_t size) : iso_(iso), fd_(fd), image_size_(size) {}
    ~IsoImage() override {
        iso9660_close(iso_);
        ::close(fd_);
    }

    void load() {
        char* id = nullptr;
        if (iso9660_ifs_get_volume_id(iso_, &id) && id) {
            label_ = id;
            while (!label_.empty() && label_.back() == ' ') label_.pop_back();
        }
        std::free(id);
        nodes_["/"] = Node{true, 0, {}, "/", 0};
        iso9660_stat_t* root = iso9660_ifs_stat(iso_, "/");
        const bool listable = root && root->type == iso9660_stat_s::_STAT_DIR && listable_size(*root);
        iso9660_stat_free(root);
        if (listable) walk("/", "/", 0);
    }

    // There is nothing to open per file: read uses fd_ and the node's offset, so the handle is a
    // placeholder.
    tl::expected<std::uintptr_t, int> open_file(const Node&) override { return 0; }

    tl::expected<std::size_t, int> read(std::uintptr_t, const Node& node, std::uint64_t offset, char* buffer,
                                        std::size_t size) override {
        if (offset >= node.size) return 0;
        if (size > node.size - offset) size = static_cast<std::size_t>(node.size - offset);
        std::size_t done = 0;
        while (done < size) {
            // pread takes an absolute position and leaves the descriptor's own alone, so files can
            // share fd_. With an extent at 40960, offset 100 and nothing read yet, it starts at
            // 41060.
            const ssize_t n = ::pread(fd_, buffer + done, size - done, static_cast<off_t>(node.offset + offset + done));
            if (n < 0) {
                if (errno == EINTR) continue;
                return tl::unexpected(errno);
            }
            if (n == 0) break;
            done += static_cast<std::size_t>(n);
        }
        return done;
    }

    void close_file(std::uintptr_t) override {}

private:
    // libiso9660 allocates a folder's recorded size before reading it: a hostile record asks for
    // gigabytes. Real folders are small and lie inside the image.
    bool listable_size(const iso9660_stat_t& st) const {
        constexpr std::uint64_t kMaxFolderBytes = 16u << 20;
        // The larger of the byte size and the sector count decides. With 2048-byte sectors, 8192
        // of them are exactly 16 MiB and pass, while 8193 are refused.
        const std::uint64_t recorded = std::max<std::uint64_t>(st.size, std::uint64_t{st.secsize} * ISO_BLOCKSIZE);
        return recorded <= kMaxFolderBytes && recorded <= image_size_;
    }

    // raw: the path as libiso9660 finds it again; shown: our path.
    void walk(const std::string& raw, const std::string& shown, int depth) {
        if (depth >= kMaxDepth) return;
        CdioISO9660FileList_t* list = iso9660_ifs_readdir(iso_, raw.c_str());
        if (!list) return;
        std::vector<std::pair<std::string, std::string>> folders;
        for (CdioListNode_t* n = _cdio_list_begin(list); n; n = _cdio_list_node_next(n)) {
            auto* st = static_cast<iso9660_stat_t*>(_cdio_list_node_data(n));
            if (!st) continue;
            const std::string stored = st->filename;
            if (stored == "." || stored == "..") continue;
            const bool rock = st->rr.b3_rock == yep;
            const std::string name = rock ? stored : plain_iso_name(stored);
            if (!is_valid_name(name)) continue;
            // Zero stands for "no Rock Ridge mode", and the type checks below then rely on
            // st->type alone.
            const mode_t mode = rock ? st->rr.st_mode : 0;
            const auto raw_child = raw == "/" ? "/" + stored : raw + "/" + stored;
            const auto shown_child = child_path(shown, name);
            if (st->type == iso9660_stat_s::_STAT_DIR) {
                if ((mode != 0 && !S_ISDIR(mode)) || !listable_size(*st)) continue;
                if (add(shown, name, Node{true, 0, {}, raw_child, 0})) folders.emplace_back(raw_child, shown_child);
            } else if (st->type == iso9660_stat_s::_STAT_FILE) {
                if (mode != 0 && !S_ISREG(mode)) continue; // links, devices, sockets
                const std::uint64_t start = static_cast<std::uint64_t>(st->lsn) * ISO_BLOCKSIZE;
                // A negative lsn makes start meaningless, so it is tested first; start is then
                // compared before it is subtracted, which keeps the difference from wrapping. In
                // an image of 1000000 bytes, sector 400 starts at 819200 and leaves room for at
                // most 180800 bytes.
                if (st->lsn < 0 || start > image_size_ || st->size > image_size_ - start) continue;
                add(shown, name, Node{false, st->size, {}, raw_child, start});
            }
        }
        iso9660_filelist_free(list);
        for (const auto& [r, s] : folders) walk(r, s, depth + 1);
    }

    iso9660_t* iso_;
    int fd_;
    std::uint64_t image_size_;
};

} // namespace

bool is_valid_name(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

std::string plain_iso_name(std::string_view name) {
    // The version goes first, since it hides the final dot: "README.;1" becomes "README." and then
    // "README". A name such as ".;1" ends up empty, which is why walk validates the result and not
    // the stored name.
    if (const auto semi = name.rfind(';'); semi != std::string_view::npos) name = name.substr(0, semi);
    if (name.ends_with('.')) name.remove_suffix(1);
    return std::string(name);
}

const Node* DiscImage::find(std::string_view path) const {
    // The match is exact, without normalising: "/a/" does not find "/a". The pointer stays good
    // for the life of the image, as nodes_ is filled only during load and a rehash does not move
    // its elements.
    auto it = nodes_.find(std::string(path));
    return it == nodes_.end() ? nullptr : &it->second;
}

bool DiscImage::add(const std::string& parent, const std::string& name, Node node) {
    // The root counts towards the limit, so at most 199999 entries fit below it.
    if (!is_valid_name(name) || nodes_.size() >= kMaxNodes) return false;
    auto p = nodes_.find(parent);
    if (p == nodes_.end() || !p->second.folder) return false;
    const auto full = child_path(parent, name);
    if (nodes_.count(full)) return false; // a repeated name: the first one stays
    // The parent is updated before the emplace, which may rehash and invalidate the iterator p.
    p->second.children.push_back(name);
    nodes_.emplace(full, std::move(node));
    return true;
}

tl::expected<std::unique_ptr<DiscImage>, std::string> DiscImage::open(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return tl::unexpected(std::string(std::strerror(errno)));
    struct stat st{};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return tl::unexpected(std::string("not a regular file"));
    }
    if (udfread* udf = udfread_init()) {
        // libudfread opens the path itself, so fd is needed only for the check above and for the
        // ISO reader.
        if (udfread_open(udf, path.c_str()) >= 0) {
            ::close(fd);
            auto image = std::make_unique<UdfImage>(udf);
            image->load();
            return image;
        }
        udfread_close(udf);
    }
    if (iso9660_t* iso = iso9660_open_ext(path.c_str(), ISO_EXTENSION_ALL)) {
        // fd now belongs to the image and must not be closed here, even if load throws.
        auto image = std::make_unique<IsoImage>(iso, fd, static_cast<std::uint64_t>(st.st_size));
        image->load();
        return image;
    }
    ::close(fd);
    return tl::unexpected(std::string("neither UDF nor ISO 9660"));
}

} // namespace reelhaven::discfs
