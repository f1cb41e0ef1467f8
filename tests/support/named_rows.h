// Named rows of table-driven tests: a row's `name` (CamelCase) names its test in the listing
// (RowName) and stands for the row in failure messages (PrintTo), never the row's bytes.
#pragma once

#include <gtest/gtest.h>

#include <concepts>
#include <ostream>
#include <string>
#include <string_view>

namespace zephyra::test {

/// A row of a table: a struct with a `name`.
template <typename Row>
concept NamedRow = requires(const Row& row) {
    { row.name } -> std::convertible_to<std::string_view>;
};

/// Names the rows of a parameterised test after their `name`:
/// INSTANTIATE_TEST_SUITE_P(Rows, UnescapeTest, testing::Values(...), RowName()).
struct RowName {
    template <NamedRow Row>
    std::string operator()(const ::testing::TestParamInfo<Row>& row) const {
        return std::string(std::string_view(row.param.name));
    }
};

/// Prints a named row as its name. A test file says `using test::PrintTo;` in the namespace of
/// its rows, where GoogleTest looks for it; it is preferred to GoogleTest's own printer.
template <NamedRow Row>
void PrintTo(const Row& row, std::ostream* out) {
    *out << std::string_view(row.name);
}

}  // namespace zephyra::test
