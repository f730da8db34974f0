#pragma once
// The JSON form of an Issue: {"path", "code", "severity"} in declaration order (the warnings of a save
// result); to_value() gives an object value whose members are sorted ("code", "path", "severity"),
// as they come out inside the front end's error record. Issues are never read back.
#include "catalog_core/domain/issue.hpp"
#include "catalog_core/domain/json/record.hpp"

namespace catalog_core {

constexpr auto describe(For<Issue>) {
    using json::field;
    return json::record<Issue>("Issue", field<&Issue::path>("path"), field<&Issue::code>("code"),
                               field<&Issue::severity>("severity"));
}

} // namespace catalog_core
