// The program for the browser tests: `reelhaven` with the event endpoint, opened by RVH_TEST_EVENTS=1,
// and RVH_TEST_EXIT_AT=<step>, which ends the process at that step of a library swap or move, as a
// crash would.
#include <cstdlib>
#include <string>

#include "catalog_core/export/backup.hpp"
#include "reelhaven/hosts/loopback/test_events.hpp"
#include "reelhaven/hosts/run.hpp"

namespace {

constexpr int kExitedAtStep = 86;

void exit_at_step_from_environment() {
    const char* wanted = std::getenv("RVH_TEST_EXIT_AT");
    if (!wanted || !*wanted) return;
    catalog_core::backup::testing::set_step_hook([step = std::string(wanted)](std::string_view reached) {
        if (reached == step) std::_Exit(kExitedAtStep);
    });
}

} // namespace

int main(int argc, char** argv) {
    reelhaven::hosts::loopback::enable_test_events();
    exit_at_step_from_environment();
    return reelhaven::hosts::run(argc, argv);
}
