// The file-open dialog's selection codec: packing the chosen paths, reading them back, the
// filter in Qt's form and the case-insensitive order of the paths.
#include "sources/file_selection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "sources/open_commands.h"
#include "support/import_test_support.h"
#include "support/named_rows.h"

namespace zephyra::test {
namespace {

using test::PrintTo;
using test::RowName;
using Outcome = FileDialogResult::Outcome;

// names holds the packed selection as the dialog returns it, and paths holds the full paths it
// must unpack to.
struct SelectionCase {
    const char* name;
    std::string names;
    std::vector<std::string> paths;
};

class SelectionPathsTest : public ::testing::TestWithParam<SelectionCase> {};

TEST_P(SelectionPathsTest, JoinsFolderAndNames) {
    // The rows show these rules. A single path comes back unchanged and an empty selection gives
    // no paths. Several names join to their folder in the order given, with no doubled slash under
    // "/".
    EXPECT_EQ(GetParam().paths, SelectionPaths(GetParam().names));
}

INSTANTIATE_TEST_SUITE_P(
    Names, SelectionPathsTest,
    ::testing::Values(
        SelectionCase{"OnePath", "/data/logs/a.kss", {"/data/logs/a.kss"}},
        SelectionCase{"Nothing", "", {}},
        SelectionCase{"FolderAndNames",
                      MultiSelection("/data", {"c.kss", "a.kss"}),
                      {"/data/c.kss", "/data/a.kss"}},
        SelectionCase{"RootFolder", MultiSelection("/", {"a.kss", "b.kss"}), {"/a.kss", "/b.kss"}},
        SelectionCase{"EmptyNamesSkipped", std::string("/d\0\0a.kss\0", 10), {"/d/a.kss"}}),
    RowName());

struct PackCase {
    const char* name;
    std::vector<std::string> paths;
    std::size_t maxLength;
    Outcome outcome;
    std::string names;
};

class PackSelectionTest : public ::testing::TestWithParam<PackCase> {};

TEST_P(PackSelectionTest, GivesDialogResult) {
    // No paths gives Cancelled with empty names. One path gives the path itself. Several paths
    // give folder and names, in their order. Past maxLength the result is TooManyNames with no
    // names.
    const FileDialogResult result = PackSelection(GetParam().paths, GetParam().maxLength);
    EXPECT_EQ(GetParam().outcome, result.outcome);
    EXPECT_EQ(GetParam().names, result.names);
}

INSTANTIATE_TEST_SUITE_P(
    Selections, PackSelectionTest,
    ::testing::Values(PackCase{"NoneIsCancel", {}, 2048, Outcome::Cancelled, ""},
                      PackCase{"OnePath", {"/d/a.kss"}, 2048, Outcome::Chosen, "/d/a.kss"},
                      PackCase{"SeveralPaths",
                               {"/d/c.kss", "/d/a.kss"},
                               2048,
                               Outcome::Chosen,
                               MultiSelection("/d", {"c.kss", "a.kss"})},
                      PackCase{"RootFolder",
                               {"/a.kss", "/b.kss"},
                               2048,
                               Outcome::Chosen,
                               MultiSelection("/", {"a.kss", "b.kss"})},
                      PackCase{"ExactlyFull",
                               {"/d/a.kss", "/d/b.kss"},
                               14,
                               Outcome::Chosen,
                               MultiSelection("/d", {"a.kss", "b.kss"})},
                      PackCase{"OneOver", {"/d/a.kss", "/d/b.kss"}, 13, Outcome::TooManyNames, ""},
                      PackCase{"MultiByteCharactersCountOnce",
                               {"/d/ä.kss", "/d/ö.kss"},
                               14,
                               Outcome::Chosen,
                               MultiSelection("/d", {"ä.kss", "ö.kss"})}),
    RowName());

TEST(PackSelection, ManyLongNamesAreTooMany) {
    std::vector<std::string> paths;
    for (int i = 0; i < 100; ++i) {
        // A hundred paths of about fifty characters each, long enough to exceed
        // kMaxSelectionLength.
        paths.push_back("/data/ground-station/" + std::string(30, 'x') + std::to_string(i));
    }
    EXPECT_EQ(Outcome::TooManyNames, PackSelection(paths, kMaxSelectionLength).outcome);
}

TEST(QtNameFilter, ConvertsBothFilters) {
    // Each "description|patterns" pair becomes "description (patterns)". ';' between patterns
    // becomes a space, and the pairs are joined with ";;".
    EXPECT_EQ("KISS Files (*.kss);;All Files (*)", QtNameFilter(kKissFilter));
    EXPECT_EQ("Log Files (*.csv);;All Files (*)", QtNameFilter(kSatnogsFilter));
    EXPECT_EQ("Logs (*.kss *.log)", QtNameFilter("Logs|*.kss;*.log"));
}

TEST(PathLessIgnoringCase, SortsLikeTheHiddenList) {
    std::vector<std::string> paths = {"/d/c.kss",
                                      "/d/B.kss",
                                      "/d/a.kss",
                                      "/d/A.kss",
                                      "/d/2024-01-02_talon_b.kss",
                                      "/d/2024-01-01_talon_b.kss"};
    // std::sort is not stable, so "A" ahead of "a" must come from the comparator itself. Paths
    // equal apart from case put the upper-case one first. Digits sort before letters.
    std::sort(paths.begin(), paths.end(), [](const std::string& a, const std::string& b) {
        return PathLessIgnoringCase(a, b);
    });
    EXPECT_EQ((std::vector<std::string>{"/d/2024-01-01_talon_b.kss", "/d/2024-01-02_talon_b.kss",
                                        "/d/A.kss", "/d/a.kss", "/d/B.kss", "/d/c.kss"}),
              paths);
}

}  // namespace
}  // namespace zephyra::test
