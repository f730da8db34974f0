#pragma once
// The frame every catalogue command runs in, on top of the dispatcher: the shared state, typed
// arguments (each record read by its own reader, registered with the dispatcher so that a faulty
// record is refused, in argument order, before the body runs), the catalogue lock held for exactly
// one operation, and the answer: compact JSON written after the lock is released, or the error
// record {code, message, issues} converted from the catalogue's error and logged once.
//
//   Outcome set_liked(AppState& state, const CommandContext& ctx) {
//       const auto id = arg<WorkId>(ctx, "id");
//       return answer(with_catalog(state, Access::Write, [&](Catalog& c) { return c.set_liked(id, ...); }));
//   }
#include <any>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "catalog_core/catalog/catalog.hpp"
#include "catalog_core/domain/json/record.hpp"
#include "catalog_core/error.hpp"
#include "reelhaven/dispatch/dispatcher.hpp"
#include "reelhaven/shell/state.hpp"

namespace reelhaven::commands {

using catalog_core::Catalog;
using catalog_core::CatalogError;
using catalog_core::Result;
using dispatch::CommandContext;
using dispatch::Outcome;
using shell::AppState;

// Commands that write refuse while the library is unavailable: whatever they wrote would go into
// the empty stand-in catalogue and be thrown away.
enum class Access : std::uint8_t { Read, Write };

// The one conversion of a catalogue failure into the page's record; logs "validation failed" at
// info or "command failed" at error, target reelhaven_lib::commands, field error (the message).
dispatch::CommandError from_error(const CatalogError& error);
Outcome failure(const CatalogError& error);

// Runs `op(Catalog&)` under the catalogue lock and releases the lock before returning its result.
// An exception out of `op` ends this command abnormally; the lock rolls back the transaction it left
// open, so later commands run as usual.
template <class Op>
auto with_catalog(AppState& state, Access access, Op&& op) -> decltype(op(std::declval<Catalog&>())) {
    using R = decltype(op(std::declval<Catalog&>()));
    if (access == Access::Write) {
        auto guard = state.lock_catalog_for_write();
        if (!guard) return R(tl::unexpect, std::move(guard).error());
        return op(**guard);
    }
    auto guard = state.lock_catalog_for_read();
    return op(*guard);
}

// A result whose failure is converted (and logged) already: for operations other features call.
template <class T>
using CommandResult = tl::expected<T, dispatch::CommandError>;

template <class T>
CommandResult<T> converted(Result<T>&& result) {
    if (!result) return tl::unexpected(from_error(result.error()));
    if constexpr (std::is_void_v<T>) return {};
    else return std::move(*result);
}

// The answer of a result: its compact JSON ("null" for nothing), or the error record.
template <class T>
Outcome answer(Result<T>&& result) {
    if (!result) return failure(result.error());
    if constexpr (std::is_void_v<T>) return Outcome::null();
    else return Outcome::json(catalog_core::json::to_compact(*result));
}

template <class T>
Outcome answer(CommandResult<T>&& result) {
    if (!result) return Outcome::error(std::move(result).error());
    if constexpr (std::is_void_v<T>) return Outcome::null();
    else return Outcome::json(catalog_core::json::to_compact(*result));
}

// A list of ids as the compact writer gives it, written straight into one buffer of its final size:
// a listing answers tens of thousands of ids, each 38 bytes that need no escaping.
template <class Tag>
std::string ids_text(std::span<const catalog_core::TypedId<Tag>> ids) {
    constexpr std::size_t kQuoted = 38;
    std::string out(2 + ids.size() * (kQuoted + 1) - (ids.empty() ? 0 : 1), '\0');
    char* at = out.data();
    *at++ = '[';
    for (std::size_t i = 0; i < ids.size(); ++i) {
        if (i > 0) *at++ = ',';
        *at++ = '"';
        ids[i].uuid().write_text(at);
        at += kQuoted - 2;
        *at++ = '"';
    }
    *at = ']';
    return out;
}

template <class Tag>
Outcome answer(Result<std::vector<catalog_core::TypedId<Tag>>>&& result) {
    if (!result) return failure(result.error());
    return Outcome::json(ids_text(std::span<const catalog_core::TypedId<Tag>>(*result)));
}

// A reader for record arguments of type T under the record name of the command table.
template <class T>
dispatch::RecordCheck record_reader() {
    return [](const nlohmann::json& value) -> std::optional<std::string> {
        auto read = catalog_core::json::read<T>(value);
        if (!read) return std::move(read).error().message;
        return std::nullopt;
    };
}

// A reader for record arguments of type T whose record the body then takes as it was read
// (arg below), instead of reading it again: for records large enough to weigh on their command.
template <class T>
dispatch::RecordRead kept_record_reader() {
    return [](const nlohmann::json& value) -> tl::expected<std::any, std::string> {
        auto read = catalog_core::json::read<T>(value);
        if (!read) return tl::unexpected(std::move(read).error().message);
        return std::any(std::move(*read));
    };
}

// An argument (a record, a list, a uuid as its typed identifier...) that the dispatcher accepted
// already: the record its reader kept, taken once, or its JSON form read again, which cannot fail
// unless its record has no reader registered, a fault of the program.
template <class T>
T arg(const CommandContext& ctx, std::string_view key) {
    if (std::any* kept = ctx.args().kept(key)) {
        if (T* record = std::any_cast<T>(kept)) {
            T out = std::move(*record);
            kept->reset(); // a second read of the same argument reads its JSON form
            return out;
        }
    }
    auto read = catalog_core::json::read<T>(ctx.args().json(key));
    if (!read)
        throw std::logic_error(dispatch::mismatch_text(ctx.spec().name, key, read.error().message));
    return std::move(*read);
}

using StateBody = Outcome (*)(AppState&, const CommandContext&);

// Registers a body that takes the shell's state; without one the command is refused as unmanaged.
void add(dispatch::Dispatcher& dispatcher, std::string_view name, StateBody body);

} // namespace reelhaven::commands
