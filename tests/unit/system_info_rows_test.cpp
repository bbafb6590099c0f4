/*
 * Checks how a text report is turned into rows of a label and a value. A table of reports runs
 * through one parameterized test, which copies the rows into string pairs and compares them with
 * the expected list, order included. A separate test looks at addresses, because comparing copies
 * cannot show where a value is stored.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "gui/operations/system_info.h"

namespace {

using Rows = std::vector<std::pair<std::string, std::string>>;

// The pairs own their text, so the result does not depend on the report staying alive.
Rows rows_of(std::string_view report) {
    Rows rows;
    for (const auto& row : operations::system_info_rows(report))
        rows.emplace_back(row.label, row.value);
    return rows;
}

struct RowsCase {
    // Also used as the suffix of the generated test's name, so it must be unique in the table and
    // hold no blanks or punctuation.
    const char* name;
    std::string report;
    Rows expected;
};

class SystemInfoRows : public ::testing::TestWithParam<RowsCase> {};

TEST_P(SystemInfoRows, SplitsEachLineAtItsFirstColonAndTrims) {
    EXPECT_EQ(rows_of(GetParam().report), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Reports, SystemInfoRows,
    ::testing::Values(
        RowsCase{"FullReport",
                 "Distribution: Debian GNU/Linux 12 (bookworm)\nArchitecture: x86_64\nKernel: "
                 "6.1.0-13-amd64\n"
                 "Package Managers: pacman, flatpak\nUpdate Script: Not generated",
                 {{"Distribution", "Debian GNU/Linux 12 (bookworm)"},
                  {"Architecture", "x86_64"},
                  {"Kernel", "6.1.0-13-amd64"},
                  {"Package Managers", "pacman, flatpak"},
                  {"Update Script", "Not generated"}}},
        RowsCase{"ValueKeepsLaterColons",
                 "Distribution: Acme: Server Edition 2:1\nKernel: 6.1",
                 {{"Distribution", "Acme: Server Edition 2:1"}, {"Kernel", "6.1"}}},
        RowsCase{
            "LinesWithoutColonGiveNoRow", "no colon here\nKernel: 6.1\n\n", {{"Kernel", "6.1"}}},
        RowsCase{
            "WhiteSpaceAroundBothPartsIsTrimmed", "  Kernel \t:\t 6.1  \r\n", {{"Kernel", "6.1"}}},
        RowsCase{"EmptyLabelAndValueAreRows", ":\nDistribution:", {{"", ""}, {"Distribution", ""}}},
        RowsCase{"EmptyReport", "", {}}),
    [](const auto& generated) { return std::string(generated.param.name); });

TEST(SystemInfoRowsReference, RowsPointIntoTheReportText) {
    std::string report = "Kernel: 6.1";
    auto rows = operations::system_info_rows(report);
    ASSERT_EQ(rows.size(), 1u);
    // The value begins at offset 8, after six letters, the colon and the trimmed space. It shares
    // the report's storage, so the report must outlive its rows.
    EXPECT_EQ(rows[0].value.data(), report.data() + 8);
}

}  // namespace
