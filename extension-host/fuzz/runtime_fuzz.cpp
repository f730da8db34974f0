// Module bytes → rewrite → load: any input either starts or is refused with a text, and a module
// that starts runs its exports within the limits.
#include <chrono>
#include <cstdint>
#include <cstdlib>

#include "extension_host/runtime.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace extension_host;
    ModuleSpec spec;
    spec.module.assign(data, data + size);
    spec.page_limit = 256;  // 16 MiB, under the fuzzer's memory limit
    spec.time_limit = std::chrono::milliseconds(200);
    spec.wasi = false;
    auto rewritten = rewrite_module(spec.module);
    auto inst = Instance::create(std::move(spec));
    if (inst && !rewritten) std::abort();  // started without the time checks
    if (!inst) {
        if (inst.error().empty()) std::abort();
        return 0;
    }
    for (const char* name : {"echo", "search", "details"}) (void)(*inst)->call(name, {'{', '}'});
    return 0;
}
