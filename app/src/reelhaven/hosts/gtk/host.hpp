#pragma once
// The window host: the shared core behind one GTK window, run until the window closes. Only the
// window program links it.
#include "reelhaven/hosts/run.hpp"

namespace reelhaven::hosts::gtk {

int show_window(const CommandLine& cli, Startup& startup, int argc, char** argv);

} // namespace reelhaven::hosts::gtk
