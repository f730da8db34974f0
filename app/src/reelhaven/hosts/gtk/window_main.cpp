// reelhaven-window: the program with the window host, started by `reelhaven` in its place when a
// window is to be shown.
#include <sys/prctl.h>

#include "reelhaven/hosts/gtk/host.hpp"

int main(int argc, char** argv) {
    // the same process as the `reelhaven` that started it, under the same name
    prctl(PR_SET_NAME, "reelhaven", 0, 0, 0);
    return reelhaven::hosts::run(argc, argv, &reelhaven::hosts::gtk::show_window);
}
