/*
 * Loads libbluray when the object is built and copies what it says about a disc folder into plain
 * structs, so callers never hold the library's own memory. The constructor either finds all the
 * functions it needs or leaves the object unavailable. titles() opens a disc and walks its
 * playlists, while clip() reads one clip information file without opening a disc. Both call
 * through the loaded pointers unchecked, so available() has to be true first. Built without the
 * headers, the class keeps the same interface but is never available.
 */
#pragma once
// libbluray's own reading of a BDMV tree, loaded at run time (libbluray2, headers from
// libbluray-dev) so that the tests need no link-time dependency. Used as the reference that the
// playlist and clip readers must agree with.
#include <dlfcn.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#if __has_include(<libbluray/bluray.h>) && __has_include(<libbluray/clpi_data.h>)
#include <libbluray/bluray.h>
#include <libbluray/clpi_data.h>
#define RVH_HAVE_LIBBLURAY_HEADERS 1
#endif

namespace media_test {

struct ReferenceTitle {
    std::uint32_t playlist = 0;
    // Ticks of a 90 kHz clock, so a title of 5400 seconds has 486000000 here.
    std::uint64_t duration_90khz = 0;
    std::uint32_t chapters = 0;
    std::uint8_t angles = 0;
    std::vector<std::string> clips;
    std::uint32_t first_clip_streams = 0; // video + audio + presentation graphics
};

struct ReferenceStream {
    std::uint16_t pid;
    std::uint8_t coding_type, format, rate;
    std::string language;
};

struct ReferenceClip {
    std::uint32_t source_packets = 0;
    std::vector<std::vector<std::uint32_t>> sequences; // per ATC: start, end of each STC
    std::vector<ReferenceStream> streams;
};

class Libbluray {
public:
    Libbluray() {
#ifdef RVH_HAVE_LIBBLURAY_HEADERS
        // RTLD_NOW resolves the library's symbols here, so an unusable installation fails at this
        // call and not in the middle of a test.
        handle_ = ::dlopen("libbluray.so.2", RTLD_NOW | RTLD_LOCAL);
        if (!handle_) return;
        open_ = reinterpret_cast<decltype(open_)>(::dlsym(handle_, "bd_open"));
        close_ = reinterpret_cast<decltype(close_)>(::dlsym(handle_, "bd_close"));
        titles_ = reinterpret_cast<decltype(titles_)>(::dlsym(handle_, "bd_get_titles"));
        info_ = reinterpret_cast<decltype(info_)>(::dlsym(handle_, "bd_get_title_info"));
        free_info_ = reinterpret_cast<decltype(free_info_)>(::dlsym(handle_, "bd_free_title_info"));
        read_clpi_ = reinterpret_cast<decltype(read_clpi_)>(::dlsym(handle_, "bd_read_clpi"));
        free_clpi_ = reinterpret_cast<decltype(free_clpi_)>(::dlsym(handle_, "bd_free_clpi"));
        if (!open_ || !close_ || !titles_ || !info_ || !free_info_ || !read_clpi_ || !free_clpi_) {
            ::dlclose(handle_);
            // Cleared so that available() is false and the destructor does not close the handle a
            // second time.
            handle_ = nullptr;
        }
#endif
    }
    ~Libbluray() {
        if (handle_) ::dlclose(handle_);
    }
    // A copy would close a library reference it never opened.
    Libbluray(const Libbluray&) = delete;
    Libbluray& operator=(const Libbluray&) = delete;

    bool available() const { return handle_ != nullptr; }

    // Every playlist libbluray reads, by playlist number.
    std::map<std::uint32_t, ReferenceTitle> titles(const std::string& root) const {
        std::map<std::uint32_t, ReferenceTitle> out;
#ifdef RVH_HAVE_LIBBLURAY_HEADERS
        BLURAY* bd = open_(root.c_str(), nullptr);
        if (!bd) return out;
        // bd_get_titles builds the list that bd_get_title_info indexes, so it must run first; the
        // last argument, 0, sets no minimum length.
        const std::uint32_t n = titles_(bd, TITLES_ALL, 0);
        for (std::uint32_t i = 0; i < n; ++i) {
            BLURAY_TITLE_INFO* t = info_(bd, i, 0);
            if (!t) continue;
            ReferenceTitle r;
            r.playlist = t->playlist;
            r.duration_90khz = t->duration;
            r.chapters = t->chapter_count;
            r.angles = t->angle_count;
            for (std::uint32_t c = 0; c < t->clip_count; ++c) r.clips.emplace_back(t->clips[c].clip_id, 5);
            if (t->clip_count > 0)
                r.first_clip_streams = std::uint32_t{t->clips[0].video_stream_count} + t->clips[0].audio_stream_count +
                                       t->clips[0].pg_stream_count;
            free_info_(t);
            // std::move is only a cast, so r.playlist is still readable as the key. Should two
            // titles share a playlist number, the later one replaces the earlier.
            out[r.playlist] = std::move(r);
        }
        close_(bd);
#else
        (void)root;
#endif
        return out;
    }

    // False means nothing was read and out is untouched. On success the lists are appended to and
    // not cleared, so pass a fresh ReferenceClip.
    bool clip(const std::string& path, ReferenceClip& out) const {
#ifdef RVH_HAVE_LIBBLURAY_HEADERS
        CLPI_CL* cl = read_clpi_(path.c_str());
        if (!cl) return false;
        out.source_packets = cl->clip.num_source_packets;
        for (unsigned a = 0; a < cl->sequence.num_atc_seq; ++a) {
            // Flat pairs: two STC sequences give four numbers, the start and end of the first,
            // then of the second.
            std::vector<std::uint32_t> times;
            for (unsigned s = 0; s < cl->sequence.atc_seq[a].num_stc_seq; ++s) {
                times.push_back(cl->sequence.atc_seq[a].stc_seq[s].presentation_start_time);
                times.push_back(cl->sequence.atc_seq[a].stc_seq[s].presentation_end_time);
            }
            out.sequences.push_back(std::move(times));
        }
        for (unsigned p = 0; p < cl->program.num_prog; ++p)
            for (unsigned s = 0; s < cl->program.progs[p].num_streams; ++s) {
                const auto& st = cl->program.progs[p].streams[s];
                out.streams.push_back({st.pid, st.coding_type, st.format, st.rate, std::string(st.lang)});
            }
        free_clpi_(cl);
        return true;
#else
        (void)path;
        (void)out;
        return false;
#endif
    }

private:
    void* handle_ = nullptr;
#ifdef RVH_HAVE_LIBBLURAY_HEADERS
    BLURAY* (*open_)(const char*, const char*) = nullptr;
    void (*close_)(BLURAY*) = nullptr;
    std::uint32_t (*titles_)(BLURAY*, std::uint8_t, std::uint32_t) = nullptr;
    BLURAY_TITLE_INFO* (*info_)(BLURAY*, std::uint32_t, unsigned) = nullptr;
    void (*free_info_)(BLURAY_TITLE_INFO*) = nullptr;
    CLPI_CL* (*read_clpi_)(const char*) = nullptr;
    void (*free_clpi_)(CLPI_CL*) = nullptr;
#endif
};

} // namespace media_test
