// The outbox entry of a live beacon: read back as it was written, and told apart from the SiDS
// form bodies that earlier versions queued.
#include "forwarding/queued_beacon.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "support/beacon_builder.h"
#include "support/named_rows.h"

namespace zephyra {
namespace {

using test::PrintTo;

struct EntryRow {
    const char* name;
    QueuedBeacon beacon;
};

class QueuedBeaconTest : public testing::TestWithParam<EntryRow> {};

TEST_P(QueuedBeaconTest, ReadsBackAsItWasWritten) {
    const std::string entry = QueuedBeaconEntry(GetParam().beacon);
    EXPECT_EQ(entry.front(), '\0');
    EXPECT_EQ(ParseQueuedBeaconEntry(entry), GetParam().beacon);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, QueuedBeaconTest,
    testing::Values(
        EntryRow{"Beacon", {1797157293560, 1797157293560000002, std::string("\xC0\xDB\x00", 3)}},
        EntryRow{"BeforeNineteenSeventy", {-1, -1000000, "x"}},
        EntryRow{"NoInfluxTime", {std::numeric_limits<std::int64_t>::max(), std::nullopt, ""}},
        EntryRow{"LowestTime", {0, std::numeric_limits<std::int64_t>::min() + 1, ""}}),
    test::RowName());

TEST(QueuedBeaconEntryTest, AnythingElseIsNoQueuedBeacon) {
    for (const std::string& entry :
         {std::string("noradID=99999&source=DL1ABC&frame=00"), std::string(),
          std::string("\0ZB1", 4), QueuedBeaconEntry({}).substr(0, 19),
          std::string("\0ZB2", 4) + std::string(16, '\0')}) {
        SCOPED_TRACE(entry.size());
        EXPECT_EQ(ParseQueuedBeaconEntry(entry), std::nullopt);
    }
}

TEST(QueuedBeaconEntryTest, DecodesTheBeaconOfAFrameAfterItsCommandByte) {
    test::BeaconFields fields;
    fields.obcClock = 1710064379;
    fields.raw = {5, 1, 4012, 310, 65494, 65529, 65531, 4294967295, 17};
    const std::string frame = test::KissBeacon(fields).substr(1);
    const std::optional<Beacon> beacon = DecodeQueuedFrame(frame);
    ASSERT_TRUE(beacon);
    EXPECT_EQ(beacon->obcClock, 1710064379U);
    const std::array<std::int64_t, kChannelCount> raw = {5,  1,  4012,       310, -42,
                                                         -7, -5, 4294967295, 17};
    EXPECT_EQ(beacon->raw, raw);

    EXPECT_EQ(DecodeQueuedFrame(frame.substr(1)), std::nullopt);
    EXPECT_EQ(DecodeQueuedFrame(frame + "x"), std::nullopt);
    fields.name = "ZEPHYRA-6";
    EXPECT_EQ(DecodeQueuedFrame(test::KissBeacon(fields).substr(1)), std::nullopt);
}

}  // namespace
}  // namespace zephyra
