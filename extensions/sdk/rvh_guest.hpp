#pragma once
// The guest side of the plug-in interface, for plug-ins in C++ built with clang for wasm32-wasi
// (reactor model, no exceptions). Include it in exactly one source file of the plug-in: it
// replaces operator new.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <optional>
#include <string>
#include <string_view>

#define RVH_IMPORT(name) __attribute__((import_module("rvh"), import_name(#name)))

extern "C" {
RVH_IMPORT(block_new) std::int64_t rvh_block_new(const void* data, std::uint32_t len);
RVH_IMPORT(block_len) std::uint32_t rvh_block_len(std::int64_t block);
RVH_IMPORT(block_read) void rvh_block_read(std::int64_t block, void* into);
RVH_IMPORT(block_free) void rvh_block_free(std::int64_t block);
RVH_IMPORT(input) std::int64_t rvh_input();
RVH_IMPORT(output) void rvh_output(const void* data, std::uint32_t len);
RVH_IMPORT(error) void rvh_error(const void* text, std::uint32_t len);
RVH_IMPORT(config_get) std::int64_t rvh_config_get(const void* key, std::uint32_t len);
RVH_IMPORT(log) void rvh_log(std::int32_t level, const void* text, std::uint32_t len);
RVH_IMPORT(http_request) std::int64_t rvh_http_request(std::int64_t request, std::int64_t body);
RVH_IMPORT(http_status) std::int32_t rvh_http_status();
RVH_IMPORT(http_headers) std::int64_t rvh_http_headers();
}

// A capability export: () -> i32, 0 for success.
#define RVH_EXPORT(name) extern "C" __attribute__((export_name(#name))) std::int32_t rvh_export_##name()

// Without exceptions libc++'s operator new answers nullptr, and address 0 is valid memory: trap
// instead of writing over it.
void* operator new(std::size_t n) {
    if (void* p = std::malloc(n ? n : 1)) return p;
    __builtin_trap();
}
void* operator new[](std::size_t n) { return ::operator new(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return std::malloc(n ? n : 1); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return std::malloc(n ? n : 1); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace rvh {

enum class Level : std::int32_t { Debug, Info, Warning, Error };

// Takes the block's bytes and frees it.
inline std::string take_block(std::int64_t block) {
    std::string out(rvh_block_len(block), '\0');
    if (!out.empty()) rvh_block_read(block, out.data());
    rvh_block_free(block);
    return out;
}

inline std::int64_t make_block(std::string_view bytes) {
    return rvh_block_new(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
}

inline std::string input() { return take_block(rvh_input()); }
inline void output(std::string_view bytes) { rvh_output(bytes.data(), static_cast<std::uint32_t>(bytes.size())); }

// Reports the call's error text; return its result from the export.
inline std::int32_t fail(std::string_view text) {
    rvh_error(text.data(), static_cast<std::uint32_t>(text.size()));
    return 1;
}

inline std::optional<std::string> config(std::string_view key) {
    const std::int64_t block = rvh_config_get(key.data(), static_cast<std::uint32_t>(key.size()));
    if (block < 0) return std::nullopt;
    return take_block(block);
}

inline void log(Level level, std::string_view text) {
    rvh_log(static_cast<std::int32_t>(level), text.data(), static_cast<std::uint32_t>(text.size()));
}

struct HttpAnswer {
    std::int32_t status = 0;
    std::string headers;  // a JSON object, names in lower case
    std::string body;
};

// request: JSON {"url", "method", "headers"}. A refused host or a failed transfer traps the call.
inline HttpAnswer http(std::string_view request, std::optional<std::string_view> body = std::nullopt) {
    const std::int64_t req = make_block(request);
    const std::int64_t b = body ? make_block(*body) : -1;
    HttpAnswer answer;
    answer.body = take_block(rvh_http_request(req, b));
    rvh_block_free(req);
    if (b >= 0) rvh_block_free(b);
    answer.status = rvh_http_status();
    answer.headers = take_block(rvh_http_headers());
    return answer;
}

}  // namespace rvh
