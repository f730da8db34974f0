#pragma once
// What the facade's source files share: its log lines, the reference check, and the long
// transaction of the operations that save many works.
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "catalog_core/db/database.hpp"
#include "catalog_core/db/log.hpp"
#include "catalog_core/db/reference_repo.hpp"
#include "catalog_core/domain/uuid.hpp"
#include "catalog_core/error.hpp"

namespace catalog_core::facade {

// A named value after a log line's message; texts are quoted.
using LogField = db::log::Field;

// Target "catalog_core::catalog". Logging never fails an operation.
void log_debug(std::string_view message, std::initializer_list<LogField> fields);
void log_info(std::string_view message, std::initializer_list<LogField> fields);

// Only a live row counts as a reference.
inline Result<bool> is_live(db::Database& db, db::RootTable table, const Uuid& id) {
    auto state = TRY(db::reference_repo::is_live(db, table, id));
    return state.has_value() && *state;
}

// "BEGIN", the body, then "COMMIT"; "ROLLBACK" when the body or the commit fails, whose own
// failure is ignored, so that no transaction is left open on the connection.
template <class F>
auto in_transaction(db::Database& db, F&& body) -> decltype(body()) {
    TRY(db.exec("BEGIN"));
    auto result = body();
    if (!result) {
        (void)db.exec("ROLLBACK");
        return result;
    }
    if (auto committed = db.exec("COMMIT"); !committed) {
        if (db.in_transaction()) (void)db.exec("ROLLBACK");
        return tl::unexpected(std::move(committed).error());
    }
    return result;
}

} // namespace catalog_core::facade
