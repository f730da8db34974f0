// Reelhaven: a desktop catalogue of one person's films and series.
#include "reelhaven/hosts/run.hpp"

int main(int argc, char** argv) { return reelhaven::hosts::run(argc, argv); }
