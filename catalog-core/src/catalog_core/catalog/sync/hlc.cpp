/*
 * Keeps a hybrid logical clock that orders changes made on different devices, and loads and stores
 * it for a sync session. SyncSession::open restores time and counter from the stored text and
 * joins them to the caller's device id; tick then dates local changes and receive takes in remote
 * clocks. Both change the clock in memory only, so save_clock must follow for the new state to
 * last.
 */
#include "catalog_core/catalog/sync/hlc.hpp"

#include <algorithm>
#include <limits>

#include <fmt/format.h>

#include "catalog_core/domain/uuid.hpp"

namespace catalog_core::sync {

namespace {

constexpr std::string_view kClockKey = "clock";

bool is_digit(char c) { return c >= '0' && c <= '9'; }

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Characters 18 to 21 in hexadecimal, either case; 0 when they do not read.
std::uint16_t counter_of(std::string_view text) {
    if (text.size() < 21) return 0;
    unsigned v = 0;
    for (std::size_t i = 17; i < 21; ++i) {
        const int d = hex_digit(text[i]);
        if (d < 0) return 0;
        v = v * 16 + static_cast<unsigned>(d);
    }
    return static_cast<std::uint16_t>(v);
}

} // namespace

std::string Hlc::to_text(const Hlc& clock) {
    return fmt::format("{:016}-{:04x}-{}", clock.physical, clock.counter, clock.device);
}

tl::expected<std::string, std::string> Hlc::validate(std::string text) {
    // The length test comes first because the later ones index up to character 22. As the device
    // id must have exactly 12 characters, only texts of 22 + 12 = 34 pass.
    const std::string_view t = text;
    bool ok = t.size() >= 23 && std::all_of(t.begin(), t.begin() + 16, is_digit) && t[16] == '-' &&
              std::all_of(t.begin() + 17, t.begin() + 21, [](char c) { return hex_digit(c) >= 0; }) && t[21] == '-' &&
              is_device_id(t.substr(22));
    if (!ok) return tl::unexpected("invalid clock " + text);
    return text;
}

bool Hlc::is_device_id(std::string_view text) {
    return text.size() == 12 &&
           std::all_of(text.begin(), text.end(), [](char c) { return is_digit(c) || (c >= 'a' && c <= 'f'); });
}

Result<std::string> Hlc::new_device_id() {
    // A UUID text has 36 characters in groups of 8-4-4-4-12, so the part from 24 on is the last
    // group.
    const auto uuid = TRY(Uuid::new_v7());
    return uuid.to_string().substr(24);
}

std::uint64_t Hlc::physical_ms(std::string_view clock_text) {
    if (clock_text.size() < 16) return 0;
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < 16; ++i) {
        if (!is_digit(clock_text[i])) return 0;
        v = v * 10 + static_cast<std::uint64_t>(clock_text[i] - '0');
    }
    return v;
}

std::string Hlc::tick(std::int64_t wall) {
    // Negating in unsigned arithmetic keeps the smallest int64 value from overflowing.
    const std::uint64_t magnitude =
        wall < 0 ? std::uint64_t{0} - static_cast<std::uint64_t>(wall) : static_cast<std::uint64_t>(wall);
    // A wall beyond 16 digits would write a clock text that no reader accepts.
    const std::uint64_t w = std::min(magnitude, kMaxPhysical);
    // A wall that repeats or lies behind the clock leaves physical alone and raises the counter.
    // From 1000 with counter 5, a wall of 900 gives 1000 and 6, a wall of 1001 gives 1001 and 0.
    if (w > physical) {
        physical = w;
        counter = 0;
    } else if (counter == 0xFFFF) {
        // A full counter borrows the next millisecond: 1000 with ffff becomes 1001 with 0000.
        if (physical < kMaxPhysical) {
            physical += 1;
            counter = 0;
        }
    } else {
        counter += 1;
    }
    return to_text();
}

Result<void> Hlc::receive(std::string_view remote, std::uint64_t now) {
    const std::uint64_t remote_physical = physical_ms(remote);
    // Saturates near the type's maximum, since a wrapped limit would be tiny and refuse ordinary
    // clocks.
    const std::uint64_t limit = now > std::numeric_limits<std::uint64_t>::max() - 60'000
                                    ? std::numeric_limits<std::uint64_t>::max()
                                    : now + 60'000;
    if (remote_physical > limit) return fail(CatalogError::plain(ErrorKind::SyncClock));
    const std::uint16_t remote_counter = counter_of(remote);
    // A later clock is copied without a step; the next tick moves past it.
    if (remote_physical > physical || (remote_physical == physical && remote_counter > counter)) {
        physical = remote_physical;
        counter = remote_counter;
    }
    return {};
}

Result<SyncSession> SyncSession::open(db::Database& connection, std::string device, std::int64_t now) {
    auto stored = TRY(sync_repo::state(connection, kClockKey));
    std::optional<std::string> valid;
    if (stored) {
        if (auto v = Hlc::validate(std::move(*stored))) valid = std::move(*v);
    }
    auto schema = TRY(sync_repo::table_info(connection));
    Hlc clock{std::move(device), 0, 0};
    if (valid) {
        clock.physical = Hlc::physical_ms(*valid);
        clock.counter = counter_of(*valid);
    }
    return SyncSession{connection, std::move(schema), std::move(clock), now};
}

Result<void> SyncSession::save_clock() { return sync_repo::set_state(connection, kClockKey, clock.to_text()); }

} // namespace catalog_core::sync
