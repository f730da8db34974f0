#pragma once
// The functions the runtime itself offers to a plug-in: module "rvh" (blocks, input and output,
// configuration, log) and the WASI subset. Free of wabt, C++17 so the wabt file can include it.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "extension_host/runtime.hpp"

namespace extension_host::detail {
template <class T, class E>
T try_unwrap(tl::expected<T, E>& r) {
    if constexpr (!std::is_void_v<T>) return std::move(r).value();
}
}  // namespace extension_host::detail

// The core's TRY, for files that cannot include its C++20 headers.
#ifndef TRY
#define TRY(...)                                                                          \
    ({                                                                                    \
        auto&& rvh_try_result_ = (__VA_ARGS__);                                           \
        if (!rvh_try_result_) return ::tl::unexpected(std::move(rvh_try_result_).error()); \
        ::extension_host::detail::try_unwrap(rvh_try_result_);                            \
    })
#endif

namespace extension_host {

inline constexpr std::string_view kGuestModule = "rvh";
inline constexpr std::string_view kWasiModule = "wasi_snapshot_preview1";
// All blocks of one call together; the HTTP body cap fits beneath it.
inline constexpr std::size_t kCallBlocksCap = std::size_t{96} << 20;

// Host-owned byte blocks of one call, named by i64 handles the plug-in holds.
class CallBlocks {
public:
    const Bytes* get(std::int64_t handle) const;
    Outcome<std::int64_t> add(Bytes bytes);
    bool free(std::int64_t handle);
    void clear();

private:
    std::unordered_map<std::int64_t, Bytes> blocks_;
    std::int64_t next_ = 1;
    std::size_t total_ = 0;
};

// The plug-in's linear memory as it is right now.
struct GuestMemory {
    std::uint8_t* data = nullptr;
    std::uint64_t size = 0;
    // The bytes [ptr, ptr + len), or an error when they leave the memory.
    Outcome<std::uint8_t*> at(std::uint64_t ptr, std::uint64_t len) const;
};

// The read-only folder seen as "/files" (descriptor 3) and the descriptors opened beneath it.
class WasiFiles {
public:
    WasiFiles() = default;
    ~WasiFiles();
    WasiFiles(const WasiFiles&) = delete;
    WasiFiles& operator=(const WasiFiles&) = delete;
    // False when the folder cannot be opened.
    bool mount(const std::string& host_folder);
    bool mounted() const { return root_ >= 0; }
    struct Entry {
        int host_fd = -1;
        bool directory = false;
    };
    const Entry* get(std::uint32_t fd) const;
    // None when too many are open.
    std::optional<std::uint32_t> add(Entry e);
    bool close(std::uint32_t fd);

private:
    int root_ = -1;
    std::unordered_map<std::uint32_t, Entry> open_;
    std::uint32_t next_ = 4;
};

// What one call may write to the log (its start included): past the budget its lines are only
// counted, and the call ends with one line saying how many were dropped.
inline constexpr std::size_t kCallLogBudget = 262144;
struct LogBudget {
    std::size_t used = 0;
    std::size_t dropped = 0;
};

// The status and headers (as a JSON object) of the plug-in's last HTTP answer.
struct HttpLast {
    int status = 0;
    Bytes headers = {'{', '}'};
};

struct GuestContext {
    const ModuleSpec& spec;
    CallBlocks& blocks;
    const Bytes& input;
    std::optional<Bytes>& output;
    std::optional<std::string>& error;
    GuestMemory memory;
    std::function<Outcome<void>()> check_limits;
    std::optional<std::chrono::steady_clock::time_point> deadline;
    WasiFiles& files;
    HttpLast& http;
    LogBudget& log_budget;
};

// A text from the plug-in or a server with the module's secrets masked.
std::string guest_part(const ModuleSpec& spec, std::string text);
// The same, kept to `cap` bytes (ModuleSpec::mask_cut).
std::string guest_part_cut(const ModuleSpec& spec, std::string_view text, std::size_t cap);
// The line that closes a call whose log passed its budget; none when nothing was dropped.
void log_dropped(const ModuleSpec& spec, LogBudget& budget);

struct GuestFunction {
    std::string_view name;
    std::vector<ValueKind> params;
    std::vector<ValueKind> results;
    std::function<Outcome<std::vector<std::uint64_t>>(GuestContext&, const std::vector<std::uint64_t>&)> body;
};

const GuestFunction* find_guest_function(std::string_view name);
// With WASI off, every known name answers ENOSYS (proc_exit still traps).
const GuestFunction* find_wasi_function(std::string_view name, bool wasi_on);

// Control characters escaped, at most `cap` bytes kept.
std::string escape_log_text(std::string_view text, std::size_t cap);

}  // namespace extension_host
