// reelhaven-discfs: a disc image as a read-only folder, for the media analysis.
//   reelhaven-discfs -f -o ro,nosuid,nodev,noexec,auto_unmount <mount folder> -- <image>
// Prints "mounted<TAB><label>" once mounted, or "could not mount the image: ..." and exits 1. Its
// standard input is a pipe held by the application: when it closes, the program unmounts and ends.
#define FUSE_USE_VERSION 31
#include <fuse.h>
#include <poll.h>
#include <signal.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "disc_image.hpp"

namespace {

using reelhaven::discfs::DiscImage;
using reelhaven::discfs::Node;

DiscImage* image = nullptr;

int fail(std::string_view detail) {
    std::printf("could not mount the image: %.*s\n", static_cast<int>(detail.size()), detail.data());
    std::fflush(stdout);
    return 1;
}

void fill_stat(const Node& node, struct stat* st) {
    std::memset(st, 0, sizeof *st);
    st->st_mode = node.folder ? (S_IFDIR | 0555) : (S_IFREG | 0444);
    st->st_nlink = node.folder ? 2 : 1;
    st->st_size = static_cast<off_t>(node.size);
    st->st_uid = ::getuid();
    st->st_gid = ::getgid();
    st->st_blksize = 2048;
    st->st_blocks = static_cast<blkcnt_t>((node.size + 511) / 512);
}

int op_getattr(const char* path, struct stat* st, fuse_file_info*) {
    const Node* node = image->find(path);
    if (!node) return -ENOENT;
    fill_stat(*node, st);
    return 0;
}

int op_readdir(const char* path, void* buf, fuse_fill_dir_t fill, off_t, fuse_file_info*, fuse_readdir_flags) {
    const Node* node = image->find(path);
    if (!node) return -ENOENT;
    if (!node->folder) return -ENOTDIR;
    fill(buf, ".", nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
    fill(buf, "..", nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
    const std::string base = std::string_view(path) == "/" ? "/" : std::string(path) + "/";
    for (const auto& name : node->children) {
        struct stat st;
        if (const Node* child = image->find(base + name)) fill_stat(*child, &st);
        if (fill(buf, name.c_str(), &st, 0, static_cast<fuse_fill_dir_flags>(0))) break;
    }
    return 0;
}

int op_open(const char* path, fuse_file_info* fi) {
    const Node* node = image->find(path);
    if (!node) return -ENOENT;
    if (node->folder) return -EISDIR;
    if ((fi->flags & O_ACCMODE) != O_RDONLY) return -EROFS;
    auto handle = image->open_file(*node);
    if (!handle) return -handle.error();
    fi->fh = *handle;
    fi->keep_cache = 1;
    return 0;
}

int op_read(const char* path, char* buf, size_t size, off_t offset, fuse_file_info* fi) {
    const Node* node = image->find(path);
    if (!node || node->folder || offset < 0) return -EINVAL;
    auto n = image->read(fi->fh, *node, static_cast<std::uint64_t>(offset), buf, size);
    if (!n) return -n.error();
    return static_cast<int>(*n);
}

int op_release(const char* path, fuse_file_info* fi) {
    if (const Node* node = image->find(path); node && !node->folder) image->close_file(fi->fh);
    return 0;
}

// Waits until the application's end of the pipe closes, then ends the loop as SIGTERM does.
void watch_lifeline() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    char byte;
    while (true) {
        pollfd p{0, POLLIN, 0};
        if (::poll(&p, 1, -1) < 0 && errno == EINTR) continue;
        const ssize_t n = ::read(0, &byte, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
    }
    ::kill(::getpid(), SIGTERM);
}

} // namespace

int main(int argc, char** argv) {
    // Exactly the form the application uses; anything else is refused.
    std::vector<std::string_view> a(argv, argv + argc);
    if (argc != 7 || a[1] != "-f" || a[2] != "-o" || a[5] != "--") return fail("usage: -f -o options folder -- image");
    const std::string options(a[3]);
    const std::string folder(a[4]);
    const std::string image_path(a[6]);
    if (options != "ro,nosuid,nodev,noexec,auto_unmount") return fail("unexpected mount options");
    if (folder.empty() || folder[0] != '/' || image_path.empty() || image_path[0] != '/')
        return fail("the folder and the image must be absolute paths");

    auto opened = DiscImage::open(image_path);
    if (!opened) return fail(opened.error());
    image = opened->get();

    fuse_operations ops{};
    ops.getattr = op_getattr;
    ops.readdir = op_readdir;
    ops.open = op_open;
    ops.read = op_read;
    ops.release = op_release;

    std::string prog(a[0]);
    std::string dash_o("-o");
    std::string opts = options + ",fsname=reelhaven-discfs,subtype=reelhaven-discfs";
    std::vector<char*> fargv = {prog.data(), dash_o.data(), opts.data()};
    fuse_args args = FUSE_ARGS_INIT(static_cast<int>(fargv.size()), fargv.data());
    fuse* fs = fuse_new(&args, &ops, sizeof ops, nullptr);
    if (!fs) return fail("the file system could not be set up");
    if (fuse_mount(fs, folder.c_str()) != 0) {
        fuse_destroy(fs);
        return fail("the mount was refused");
    }
    fuse_session* se = fuse_get_session(fs);
    fuse_set_signal_handlers(se);

    std::string label = image->label();
    for (char& c : label)
        if (c == '\n' || c == '\r' || c == '\t') c = ' ';
    std::printf("mounted\t%s\n", label.c_str());
    std::fflush(stdout);
    // Nothing more is said: the application stops listening.
    if (int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC); null >= 0) {
        ::dup2(null, 1);
        ::dup2(null, 2);
        ::close(null);
    }
    std::thread(watch_lifeline).detach();

    const int rc = fuse_loop(fs);
    // Both the application and the lifeline may still send SIGTERM: with the handlers gone it would
    // end the program before the unmount below, and the mount would outlive it for a while.
    sigset_t ending;
    sigemptyset(&ending);
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&ending, sig);
    pthread_sigmask(SIG_BLOCK, &ending, nullptr);
    fuse_remove_signal_handlers(se);
    fuse_unmount(fs);
    fuse_destroy(fs);
    return rc == 0 ? 0 : 1;
}
