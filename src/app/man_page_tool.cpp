// Build tool: writes the manual page from its source, with the OPTIONS and EXIT STATUS
// sections made from the program's own tables, once its CONFIGURATION section describes the
// keys of conf.ini's table.
//   zephyra_man_page SOURCE PAGE
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "app/man_page.h"
#include "files/file_io.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: zephyra_man_page SOURCE PAGE\n";
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::cerr << argv[1] << ": cannot be read\n";
        return 1;
    }
    const std::string source{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const std::vector<std::string> keyProblems = zephyra::ManConfKeyProblems(source);
    for (const std::string& problem : keyProblems) {
        std::cerr << argv[1] << ": " << problem << '\n';
    }
    if (!keyProblems.empty()) {
        return 1;
    }
    const auto page = zephyra::FillManPage(source);
    if (!page) {
        std::cerr << argv[1] << ": lacks the marker line of the OPTIONS or EXIT STATUS section\n";
        return 1;
    }
    const zephyra::FileWriteResult written = zephyra::WriteFileAtomically(argv[2], *page);
    if (!written.written) {
        std::cerr << argv[2] << ": " << written.reason << '\n';
        return 1;
    }
    return 0;
}
