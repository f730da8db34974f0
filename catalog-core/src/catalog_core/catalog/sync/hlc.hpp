#pragma once
// The hybrid logical clock: wall milliseconds, a 16-bit counter within one millisecond, and the
// device id, exchanged only as a 34-character text whose byte order is the clocks' order.
#include <cstdint>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

#include "catalog_core/catalog/sync/sync_repo.hpp"
#include "catalog_core/domain/json/record.hpp"

namespace catalog_core::sync {

struct Hlc {
    // The largest physical part that still writes in 16 digits.
    static constexpr std::uint64_t kMaxPhysical = 9'999'999'999'999'999;

    std::string device;
    std::uint64_t physical = 0;
    std::uint16_t counter = 0;

    // 16 decimal digits, "-", 4 lower-case hexadecimal digits, "-", the device id.
    static std::string to_text(const Hlc& clock);
    std::string to_text() const { return to_text(*this); }
    // The text itself, or "invalid clock " followed by the whole text.
    static tl::expected<std::string, std::string> validate(std::string text);
    static bool is_device_id(std::string_view text);
    // The last 12 characters of a new version-7 UUID.
    static Result<std::string> new_device_id();
    // The first 16 characters in decimal; 0 when they are not all digits.
    static std::uint64_t physical_ms(std::string_view clock_text);

    // Advances the clock for one local change dated `wall` and returns the new text.
    std::string tick(std::int64_t wall);
    // Brings the clock up to an incoming one; "sync.clock" when it lies more than a minute past `now`.
    Result<void> receive(std::string_view remote, std::uint64_t now);
};

// A required clock text in JSON: a string that passes Hlc::validate.
struct ClockCodec {
    template <class Src>
    static json::ReadResult<void> read(Src& src, std::string& out) {
        auto p = TRY(src.peek());
        if (p.kind != json::Kind::String) return json::read_fail(src.error(json::msg::invalid_type(p, "a string")));
        auto valid = Hlc::validate(std::string(p.text));
        if (!valid) return json::read_fail(src.error(std::move(valid).error()));
        out = std::move(*valid);
        return {};
    }
    template <class W>
    static void write(W& w, const std::string& value) {
        w.string(value);
    }
};

// An optional clock: null is none.
struct OptionalClockCodec {
    template <class Src>
    static json::ReadResult<void> read(Src& src, std::optional<std::string>& out) {
        auto p = TRY(src.peek());
        if (p.kind == json::Kind::Null) {
            out.reset();
            return {};
        }
        out.emplace();
        return ClockCodec::read(src, *out);
    }
    template <class W>
    static void write(W& w, const std::optional<std::string>& value) {
        if (value) w.string(*value);
        else w.null();
    }
};

// The context of one engine transaction. It borrows the connection and lives no longer than the
// caller's transaction.
struct SyncSession {
    db::Database& connection;
    sync_repo::SyncSchema schema;
    Hlc clock;
    std::int64_t now = 0;

    // Loads the stored clock (an invalid one counts as none) with the given device id.
    static Result<SyncSession> open(db::Database& connection, std::string device, std::int64_t now);
    Result<void> save_clock();
};

} // namespace catalog_core::sync
