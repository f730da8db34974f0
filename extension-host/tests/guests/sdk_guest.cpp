// A C++ plug-in over the SDK, for the runtime's tests.
#include <dirent.h>
#include <wasi/api.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "rvh_guest.hpp"

extern "C" {
RVH_IMPORT(rvh_db_query) std::int64_t rvh_db_query(std::int64_t request);
RVH_IMPORT(rvh_progress) void rvh_progress(std::int64_t progress);
}

namespace {
// Survives from one call to the next.
std::vector<std::string> seen;
volatile void* sink;
}  // namespace

RVH_EXPORT(echo) {
    rvh::output(rvh::input());
    return 0;
}

RVH_EXPORT(sorted) {
    std::string in = rvh::input();
    std::sort(in.begin(), in.end());
    // The vector outlives the call, so the number counts the calls made on this instance: input
    // "cba" gives "abc #1", and the same input again gives "abc #2".
    seen.push_back(in);
    rvh::output(in + " #" + std::to_string(seen.size()));
    return 0;
}

RVH_EXPORT(refuse) { return rvh::fail("refused: " + rvh::input()); }

RVH_EXPORT(config) {
    rvh::output(rvh::config(rvh::input()).value_or("<none>"));
    return 0;
}

RVH_EXPORT(hog) {
    // Each block of 1 MiB is filled with zeros and kept, so memory grows until an allocation
    // fails; the loop has no other way out.
    std::vector<std::vector<char>*> kept;
    for (;;) {
        kept.push_back(new std::vector<char>(1 << 20));
        sink = kept.back();
    }
}

RVH_EXPORT(db) {
    // One block serves both host calls, so it must still be readable after rvh_progress returns.
    const std::int64_t request = rvh::make_block(rvh::input());
    rvh_progress(request);
    rvh::output(rvh::take_block(rvh_db_query(request)));
    return 0;
}

RVH_EXPORT(say) {
    std::printf("line\x01 from stdout\n");
    std::fflush(stdout);
    rvh::log(rvh::Level::Warning, rvh::input());
    return 0;
}

// Input: a line, written to stdout when it starts with "out:", else logged as a warning.
RVH_EXPORT(shout) {
    const std::string in = rvh::input();
    // rfind with position 0 tests the prefix alone. The 4 bytes of "out:" are left out, and no
    // newline is added.
    if (in.rfind("out:", 0) == 0) {
        std::fwrite(in.data() + 4, 1, in.size() - 4, stdout);
        std::fflush(stdout);
    } else {
        rvh::log(rvh::Level::Warning, in);
    }
    return 0;
}

// Lists the folder given as input and reads "a.txt" in it.
RVH_EXPORT(files) {
    const std::string dir = rvh::input();
    std::vector<std::string> names;
    DIR* d = opendir(dir.c_str());
    if (!d) return rvh::fail("opendir: " + std::to_string(errno));
    while (dirent* e = readdir(d))
        if (e->d_name[0] != '.') names.push_back(e->d_name);
    closedir(d);
    // readdir promises no order; sorting makes the output the same on each run.
    std::sort(names.begin(), names.end());
    std::string out;
    for (const auto& n : names) out += n + ",";
    FILE* f = std::fopen((dir + "/a.txt").c_str(), "r");
    if (!f) return rvh::fail("fopen: " + std::to_string(errno));
    char buf[64] = {};
    // At most 63 bytes are read; what follows in a longer file is left out of the answer.
    const std::size_t n = std::fread(buf, 1, sizeof buf - 1, f);
    std::fclose(f);
    rvh::output(out + std::string(buf, n));
    return 0;
}

// Input "<oflags>:<rights>:<path>": opens beneath "/files" (descriptor 3) and answers the errno.
RVH_EXPORT(open_raw) {
    const std::string in = rvh::input();
    // For "0:2:a.txt" a is 1 and b is 3, which gives oflags 0, rights 2 and the path "a.txt".
    // Further colons belong to the path.
    const auto a = in.find(':'), b = in.find(':', a + 1);
    const auto oflags = static_cast<__wasi_oflags_t>(std::stoul(in.substr(0, a)));
    const auto rights = static_cast<__wasi_rights_t>(std::stoull(in.substr(a + 1, b - a - 1)));
    const std::string path = in.substr(b + 1);
    __wasi_fd_t fd = 0;
    const __wasi_errno_t e = __wasi_path_open(3, 0, path.c_str(), oflags, rights, 0, 0, &fd);
    // An opened descriptor is closed, as repeated calls on one instance would use them up. A
    // refused open is still a successful call that answers its errno.
    if (e == 0) (void)__wasi_fd_close(fd);
    rvh::output(std::to_string(e));
    return 0;
}

RVH_EXPORT(clock) {
    __wasi_timestamp_t t = 0;
    // What goes out is the errno of the call, not the time in t.
    rvh::output(std::to_string(__wasi_clock_time_get(__WASI_CLOCKID_MONOTONIC, 1, &t)));
    return 0;
}

// Input: the URL; output "<status> <location header or -> <body>".
RVH_EXPORT(fetch) {
    // The URL is put into the JSON unescaped, so it must hold no quotes or backslashes.
    const auto answer = rvh::http("{\"url\":\"" + rvh::input() + "\",\"method\":\"GET\",\"headers\":{}}");
    rvh::output(std::to_string(answer.status) + " " + answer.headers + " " + answer.body);
    return 0;
}

RVH_EXPORT(quit) { std::exit(3); }
