/*
 * Made on first use and shared by the whole process; holds no account at first.
 */
#include "reelhaven/shell/sync_members.hpp"

namespace reelhaven::shell {

NamedLock<std::optional<ConnectedAccount>>& connected_memory() {
    static NamedLock<std::optional<ConnectedAccount>> memory{"connected", std::nullopt};
    return memory;
}

} // namespace reelhaven::shell
