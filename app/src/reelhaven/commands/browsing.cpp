// Browsing commands: what the library views and the edit forms read. The query records are read
// here, before any catalogue work, so that a faulty query is refused whatever the body.
#include "catalog_core/db/library_query.hpp"
#include "reelhaven/commands/commands.hpp"
#include "reelhaven/commands/frame.hpp"

namespace reelhaven::commands {

void register_browsing_commands(dispatch::Dispatcher& d) {
    using namespace catalog_core::db;
    d.register_record_check("LibraryQuery", record_reader<LibraryQuery>());
    d.register_record_check("EditionQuery", record_reader<EditionQuery>());
    d.register_record_check("FacetScope", record_reader<FacetScope>());
}

} // namespace reelhaven::commands
