// Writes the workbook's label table as TypeScript: to the file named by the argument, or to standard
// output.
#include <cstdio>
#include <fstream>
#include <iostream>

#include "catalog_core/export/excel_labels_ts.hpp"

int main(int argc, char** argv) {
    const auto text = catalog_core::excel::render_excel_labels_ts();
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
