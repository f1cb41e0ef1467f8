// Which OUT names stand for a descriptor the program was given.
#include "app/out_file.h"

#include <gtest/gtest.h>

namespace zephyra {
namespace {

TEST(OutDescriptor, NamesTheDescriptorsAndNothingElse) {
    struct Row {
        const char* name;
        std::string_view out;
        std::optional<int> fd;
    };
    const Row rows[] = {
        {"dash", "-", 1},
        {"standard output", "/dev/stdout", 1},
        {"standard error", "/dev/stderr", 2},
        {"a descriptor", "/dev/fd/3", 3},
        {"a descriptor of two digits", "/dev/fd/12", 12},
        {"no number", "/dev/fd/", std::nullopt},
        {"more than a number", "/dev/fd/3x", std::nullopt},
        {"the folder of descriptors", "/dev/fd", std::nullopt},
        {"a file named dash dash", "--", std::nullopt},
        {"a file beginning with dash", "-out.csv", std::nullopt},
        {"standard output by another path", "/proc/self/fd/1", std::nullopt},
        {"a file", "out.csv", std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.fd, OutDescriptor(row.out));
    }
}

}  // namespace
}  // namespace zephyra
