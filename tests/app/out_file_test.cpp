// Which OUT names stand for a descriptor the program was given.
#include "app/out_file.h"

#include <gtest/gtest.h>

namespace zephyra {
namespace {

// Each row pairs an OUT text with what OutDescriptor must give: a descriptor number for "-",
// /dev/stdout, /dev/stderr and /dev/fd/ followed by digits only, and nullopt for anything else. So
// "/dev/fd/3x", a bare "/dev/fd/", "--" and "/proc/self/fd/1" all count as ordinary file names.
TEST(OutDescriptor, NamesTheDescriptorsAndNothingElse) {
    struct Row {
        const char* name;
        std::string_view out;
        std::optional<int> fd;
    };
    const Row rows[] = {
        {"Dash", "-", 1},
        {"StandardOutput", "/dev/stdout", 1},
        {"StandardError", "/dev/stderr", 2},
        {"ADescriptor", "/dev/fd/3", 3},
        {"ADescriptorOfTwoDigits", "/dev/fd/12", 12},
        {"NoNumber", "/dev/fd/", std::nullopt},
        {"MoreThanANumber", "/dev/fd/3x", std::nullopt},
        {"TheFolderOfDescriptors", "/dev/fd", std::nullopt},
        {"AFileNamedDashDash", "--", std::nullopt},
        {"AFileBeginningWithDash", "-out.csv", std::nullopt},
        {"StandardOutputByAnotherPath", "/proc/self/fd/1", std::nullopt},
        {"AFile", "out.csv", std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.fd, OutDescriptor(row.out));
    }
}

}  // namespace
}  // namespace zephyra
