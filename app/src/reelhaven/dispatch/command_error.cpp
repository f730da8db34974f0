/*
 * Copies a CatalogError into the record the front end receives and writes failures as JSON text,
 * with ordered_json keeping the keys in the order they are assigned.
 */
#include "reelhaven/dispatch/command_error.hpp"

#include <nlohmann/json.hpp>

namespace reelhaven::dispatch {

CommandError CommandError::from(const catalog_core::CatalogError& error) {
    return {std::string(error.code()), error.message(), error.issues()};
}

std::string to_json(const CommandError& error) {
    nlohmann::ordered_json issues = nlohmann::ordered_json::array();
    for (const auto& issue : error.issues) {
        nlohmann::ordered_json i;
        i["path"] = issue.path;
        i["code"] = std::string(catalog_core::issue_code_text(issue.code));
        i["severity"] = std::string(catalog_core::severity_text(issue.severity));
        issues.push_back(std::move(i));
    }
    nlohmann::ordered_json out;
    out["code"] = error.code;
    out["message"] = error.message;
    out["issues"] = std::move(issues);
    // The replace handler turns invalid UTF-8 into U+FFFD, where the default strict handler would
    // throw in the middle of reporting an error; indent -1 keeps the text on one line.
    return out.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

CommandError image_too_large() {
    return {"image.too_large", "image larger than " + std::to_string(kMaxImageBytes) + " bytes", {}};
}

std::string json_text(std::string_view text) {
    return nlohmann::json(std::string(text)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

} // namespace reelhaven::dispatch
