#pragma once
// CommandError: the front end's error record {code, message, issues}, and its JSON text.
#include <cstddef>
#include <string>
#include <string_view>

#include "catalog_core/domain/issue.hpp"
#include "catalog_core/error.hpp"

namespace reelhaven::dispatch {

struct CommandError {
    std::string code;
    std::string message;
    catalog_core::Issues issues;

    static CommandError from(const catalog_core::CatalogError& error);
};

// {"code":…,"message":…,"issues":[{"path":…,"code":…,"severity":…}]}
std::string to_json(const CommandError& error);

// The largest image the page may send as a body of its own (50 MiB), and the refusal of a larger
// one, whether a host or the command finds it.
inline constexpr std::size_t kMaxImageBytes = 52'428'800;
CommandError image_too_large();

// A JSON string holding the text: the form of the dispatcher's own failure texts.
std::string json_text(std::string_view text);

} // namespace reelhaven::dispatch
