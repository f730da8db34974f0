// The program for the browser tests: `reelhaven` with the event endpoint, opened by RVH_TEST_EVENTS=1.
#include "reelhaven/hosts/loopback/test_events.hpp"
#include "reelhaven/hosts/run.hpp"

int main(int argc, char** argv) {
    reelhaven::hosts::loopback::enable_test_events();
    return reelhaven::hosts::run(argc, argv);
}
