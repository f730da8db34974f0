// A "details" answer → the strict reader: what reads is written back and reads again unchanged.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "extension_host/work_details.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace extension_host;
    auto d = protocol::read<WorkDetails>(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!d) {
        if (d.error().empty()) std::abort();
        return 0;
    }
    const Bytes written = protocol::write(*d);
    auto again = protocol::read<WorkDetails>(written);
    if (!again || !(*again == *d)) std::abort();
    return 0;
}
