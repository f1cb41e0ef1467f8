// The SiDS request body: every field and its form, as a table of stations and frames.
#include "forwarding/sids.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "support/named_rows.h"
#include "support/test_files.h"

namespace zephyra {
namespace {

using test::PrintTo;

// One case of the table: the station and frame fed to SidsRequestBody and the exact form-encoded
// body it must return; name only labels the case through RowName.
struct BodyRow {
    std::string name;
    std::string callsign;
    double latitude;
    double longitude;
    std::uint32_t noradId;
    // Raw frame bytes; the body spells each byte as two uppercase hex digits, so "Z5" becomes 5A35
    // and a single byte 1 keeps its leading zero as 01.
    std::string frame;
    std::int64_t utcMilliseconds;
    std::string body;
};

class SidsBodyTest : public ::testing::TestWithParam<BodyRow> {};

TEST_P(SidsBodyTest, HoldsEveryFieldInItsForm) {
    const BodyRow& row = GetParam();
    const SidsStation station{row.callsign, row.latitude, row.longitude, row.noradId};
    // The version is passed in as 0.1 and comes back unencoded at the end of the body, while the
    // colons of the timestamp appear as %3A.
    EXPECT_EQ(row.body, SidsRequestBody(station, row.frame, row.utcMilliseconds, "0.1"));
}

// Rows show latitude and longitude with five decimals and an N/S or E/W letter in place of the
// sign, with -0.000001 rounding to 0.00000E, and every reserved callsign character
// percent-encoded, ü as its two UTF-8 bytes.
INSTANTIATE_TEST_SUITE_P(
    Rows, SidsBodyTest,
    ::testing::Values(BodyRow{"NorthEast", "DL1ABC", 49.73145, 8.95564, 99999,
                              std::string("\x86\xA2\x40\xC0\xDB\x00\xFF", 7), 1797157293560,
                              "noradID=99999&source=DL1ABC&timestamp=2026-12-13T10%3A21%3A33.560Z"
                              "&frame=86A240C0DB00FF&locator=longLat&latitude=49.73145N"
                              "&longitude=8.95564E&version=0.1"},
                      BodyRow{"SouthWest", "PY2XYZ", -23.5475, -46.63611, 12345, "Z5", 0,
                              "noradID=12345&source=PY2XYZ&timestamp=1970-01-01T00%3A00%3A00.000Z"
                              "&frame=5A35&locator=longLat&latitude=23.54750S"
                              "&longitude=46.63611W&version=0.1"},
                      BodyRow{"CallsignEncoded", "DL1ABC/P & co=1+ü", 0.0, -0.000001, 1, "", 1,
                              "noradID=1&source=DL1ABC%2FP%20%26%20co%3D1%2B%C3%BC"
                              "&timestamp=1970-01-01T00%3A00%3A00.001Z&frame=&locator=longLat"
                              "&latitude=0.00000N&longitude=0.00000E&version=0.1"},
                      // JO31 square, subsquare "ab": the centre of a 6-character locator.
                      BodyRow{"SixCharacterLocatorCentre", "DK0ZZZ", 51.0625, 6.041666666666667,
                              60000, "\x01", 1797157293000,
                              "noradID=60000&source=DK0ZZZ&timestamp=2026-12-13T10%3A21%3A33.000Z"
                              "&frame=01&locator=longLat&latitude=51.06250N&longitude=6.04167E"
                              "&version=0.1"}),
    test::RowName());

}  // namespace
}  // namespace zephyra
