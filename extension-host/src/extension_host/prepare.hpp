#pragma once
// One data preparation of an extension: a fresh database built by the "prepare" export on an
// instance of its own (four times the memory, no time limit), swapped in for "storage.db" only when
// the answer reads.
#include <functional>
#include <string_view>

#include "extension_host/host.hpp"

namespace extension_host::preparation {

inline constexpr std::string_view kNoDatabase = "it keeps no database";

// Called once the preparation's instance exists, with the handle that interrupts its call.
using OnStarted = std::function<void(const CancelHandle&)>;

ExtResult<Status> run(const ExtensionHost& host, std::string_view id, const PrepareRequest& request,
                      ProgressSink progress, const OnStarted& on_started);

}  // namespace extension_host::preparation
