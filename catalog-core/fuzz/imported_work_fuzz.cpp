// Source records from outside (snapshot payloads, command arguments, export documents): the first
// byte picks the reader (text, parsed value, kept copy); whatever reads must write and read back
// as the same record.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "catalog_core/domain/source/imported_work.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using catalog_core::ImportedWork;
    if (size == 0) return 0;
    const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
    catalog_core::json::ReadResult<ImportedWork> work = catalog_core::json::read_fail({"unread"});
    switch (data[0] % 3) {
    case 0: work = ImportedWork::from_stored_json(text); break;
    case 1:
    case 2: {
        auto value = catalog_core::json::parse_bounded(text);
        if (!value) return 0;
        work = data[0] % 3 == 1 ? ImportedWork::from_stored_value(*value) : ImportedWork::from_stored_content(*value);
        break;
    }
    }
    if (!work) return 0;
    auto back = ImportedWork::from_stored_json(work->write_json());
    if (!back || !(*back == *work)) std::abort();
    auto value = ImportedWork::from_stored_value(work->to_value());
    if (!value || !(*value == *work)) std::abort();
    return 0;
}
