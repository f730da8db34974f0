/*
 * Turns the text values of the sync state into the SyncStanding a round starts from, or into the
 * error that stops it. check_standing supplies the current time and check_standing_at does the
 * work: it tests device, install and last in that order, and only then fills in the rest. Two
 * strict parsers over std::from_chars read the numbers, and a text they refuse is dropped or taken
 * as 0 instead of failing the round. Errors of the database reads pass straight up through TRY.
 */
#include "catalog_core/catalog/sync/standing.hpp"

#include <charconv>

#include "catalog_core/catalog/sync/sync_repo.hpp"
#include "catalog_core/domain/uuid.hpp"

namespace catalog_core::sync {

namespace {

// An optional "+" and digits only, within 64 bits.
std::optional<std::uint64_t> parse_unsigned(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
    std::uint64_t v = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    // from_chars stops at the first foreign character without an error, so "12x" is caught only by
    // comparing `end`; a number past 64 bits shows in `ec`.
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return v;
}

// An optional sign and digits only, within 64 bits.
std::optional<std::int64_t> parse_signed(std::string_view text) {
    const bool plus = !text.empty() && text.front() == '+';
    if (plus) text.remove_prefix(1);
    // from_chars takes a minus itself, so without this test "+-5" would pass as -5 once its plus
    // is gone.
    if (text.empty() || (plus && text.front() == '-')) return std::nullopt;
    std::int64_t v = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return v;
}

} // namespace

std::uint64_t parse_state_number(std::string_view text) { return parse_unsigned(text).value_or(0); }

Result<std::uint64_t> state_number(db::Database& db, std::string_view key) {
    const auto value = TRY(sync_repo::state(db, key));
    return value ? parse_state_number(*value) : 0;
}

Result<SyncStanding> check_standing(db::Database& db, const SyncSettings& settings) {
    return check_standing_at(db, settings, db::now_ms());
}

Result<SyncStanding> check_standing_at(db::Database& db, const SyncSettings& settings, std::int64_t now) {
    SyncStanding standing;
    auto device = TRY(sync_repo::state(db, "device"));
    if (!device) return fail(CatalogError::plain(ErrorKind::SyncOff));
    standing.device = std::move(*device);
    const auto install = TRY(sync_repo::state(db, "install"));
    if (!install || *install != settings.install) return fail(CatalogError::plain(ErrorKind::SyncCopied));
    if (const auto last = TRY(sync_repo::state(db, "last"))) {
        // A "last" that is no number passes; so does one too far from now to subtract.
        if (const auto at = parse_signed(*last)) {
            std::int64_t away = 0;
            // Strictly more: exactly 7,776,000,000 ms still passes, and so does a "last" ahead of
            // `now`, whose distance is negative.
            if (!__builtin_sub_overflow(now, *at, &away) && away > kMaxAbsenceMs)
                return fail(CatalogError::plain(ErrorKind::SyncTooOld));
        }
    }
    // A peer whose value is no number is left out of `seen`, not entered as 0.
    for (const auto& [peer, value] : TRY(sync_repo::state_prefix(db, "seen:")))
        if (const auto n = parse_unsigned(value)) standing.seen.emplace(peer, *n);
    standing.library = TRY(sync_repo::state(db, "library")).value_or(std::string());
    standing.seq = TRY(state_number(db, "seq"));
    standing.has_said = TRY(sync_repo::state(db, "said")).has_value();
    standing.place = SyncPlace::from_stored(TRY(sync_repo::state(db, "place")).value_or(std::string()));
    return standing;
}

Result<bool> is_enabled(db::Database& db) { return TRY(sync_repo::state(db, "device")).has_value(); }

Result<bool> has_local_changes(db::Database& db) { return sync_repo::has_pending(db); }

std::string new_uuid_text() {
    // The generator fails only when the system has no randomness to give.
    if (auto uuid = Uuid::new_v7()) return uuid->to_string();
    std::abort();
}

} // namespace catalog_core::sync
