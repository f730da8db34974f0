#pragma once
// What the benchmarks over installed extensions share: a scratch folder of their own, an extension
// written straight into the state's extensions folder, and the application state over that folder
// (secrets in memory, no built-in extension).
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>

#include "reelhaven/shell/state.hpp"

namespace bench::extensions {

namespace fs = std::filesystem;

// An empty folder under the temporary folder, named after the benchmark, the process and `name`.
inline fs::path scratch(std::string_view bench, const std::string& name) {
    fs::path p = fs::temp_directory_path() /
                 ("rvh-" + std::string(bench) + "-bench-" + std::to_string(::getpid()) + "-" + name);
    fs::remove_all(p);
    fs::create_directories(p);
    return p;
}

inline void install(const fs::path& dir, const std::string& id, const std::string& manifest, std::string_view wasm) {
    const fs::path e = dir / "extensions" / id;
    fs::create_directories(e);
    std::ofstream(e / "manifest.json") << manifest;
    std::ofstream(e / "extension.wasm", std::ios::binary).write(wasm.data(), static_cast<std::streamsize>(wasm.size()));
}

inline std::string_view bytes_of(const unsigned char* data, unsigned int len) {
    return {reinterpret_cast<const char*>(data), len};
}

// The state over dir/settings.json, dir/library and dir/extensions; the secrets are handed to the
// extensions as the state starts.
inline std::shared_ptr<reelhaven::shell::AppState> open_state(
    const fs::path& dir, std::shared_ptr<reelhaven::shell::secrets::MemoryStore> secrets =
                             std::make_shared<reelhaven::shell::secrets::MemoryStore>()) {
    reelhaven::shell::StateInputs in{dir / "settings.json", {dir / "library", std::nullopt}, std::nullopt, {}, std::move(secrets), {},
                                     std::vector<extension_host::BuiltInPackage>{}};
    auto state = reelhaven::shell::AppState::create(std::move(in));
    if (!state) {
        std::fprintf(stderr, "%s\n", state.error().message().c_str());
        std::exit(1);
    }
    return *state;
}

// A state with `count` copies of one module installed as "films-0", "films-1", …, each under the
// manifest that `manifest` writes for its id.
template <class Manifest>
std::shared_ptr<reelhaven::shell::AppState> state_with(const fs::path& dir, int count, std::string_view wasm,
                                                       Manifest manifest) {
    for (int i = 0; i < count; ++i) {
        const std::string id = "films-" + std::to_string(i);
        install(dir, id, manifest(id), wasm);
    }
    return open_state(dir);
}

} // namespace bench::extensions
