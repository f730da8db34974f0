// Writes the command table as TypeScript: to the file named by the argument, or to standard output.
#include <cstdio>
#include <fstream>
#include <iostream>

#include "reelhaven/dispatch/commands_ts.hpp"

int main(int argc, char** argv) {
    const auto text = reelhaven::dispatch::render_commands_ts();
    if (argc < 2) {
        std::cout << text;
        return 0;
    }
    const std::string target = argv[1];
    const std::string tmp = target + ".tmp";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out << text;
        if (!out) {
            std::cerr << "could not write " << tmp << "\n";
            return 1;
        }
    }
    if (std::rename(tmp.c_str(), target.c_str()) != 0) {
        std::cerr << "could not replace " << target << "\n";
        return 1;
    }
    return 0;
}
