#pragma once
// Records for the validation tests, written as JSON on a small base so that each case shows only
// the members it is about.
#include <cstdio>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "catalog_core/domain/edition.hpp"
#include "catalog_core/domain/json/record.hpp"
#include "catalog_core/domain/work.hpp"

namespace catalog_core::testing {

// A distinct identifier text per number.
inline std::string id(int n) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "00000000-0000-7000-8000-%012x", n);
    return buf;
}

inline nlohmann::json work_json(const nlohmann::json& members) {
    nlohmann::json w = {{"id", id(1000)}, {"kind", "movie"}, {"originalTitle", "Alien"}};
    if (members.is_object()) w.update(members);
    return w;
}

inline nlohmann::json edition_json(const nlohmann::json& members) {
    nlohmann::json e = {{"id", id(2000)},
                        {"medium", "Blu-ray"},
                        {"nature", "physical"},
                        {"form", "original"},
                        {"ownership", "owned"},
                        {"items", {{{"id", id(2001)}, {"workId", id(1000)}}}}};
    if (members.is_object()) e.update(members);
    return e;
}

template <class T>
T read_record(const nlohmann::json& value) {
    auto r = json::read<T>(value);
    EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().message) << "\n" << value.dump();
    return r ? std::move(*r) : T{};
}

inline Work work(const nlohmann::json& members) { return read_record<Work>(work_json(members)); }
inline Edition edition(const nlohmann::json& members) { return read_record<Edition>(edition_json(members)); }

} // namespace catalog_core::testing

#include <vector>

#include "catalog_core/domain/issue.hpp"

namespace catalog_core::testing {

// "path code severity" per finding, in order.
inline std::vector<std::string> findings(const Issues& issues) {
    std::vector<std::string> out;
    for (const auto& i : issues)
        out.push_back(i.path + " " + std::string(issue_code_text(i.code)) + " " + std::string(severity_text(i.severity)));
    return out;
}

} // namespace catalog_core::testing
