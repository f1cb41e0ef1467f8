// The live link's forwarding writes to a real InfluxDB 1.x that the test starts: every beacon
// queued by the link is a point with its time and values, beacons of one reception time 1 ns
// apart, and the link's tooltip tells how the database is doing.
#include <gtest/gtest.h>

#include <QTest>
#include <string>
#include <vector>

#include "station/qt/forwarding_link.h"
#include "support/beacon_builder.h"
#include "support/core_application.h"
#include "support/fixed_clock.h"
#include "support/influx_rows.h"
#include "support/influxdb_server.h"
#include "support/test_files.h"

namespace zephyra::test {
namespace {

/// 2026-12-13 10:21:33.560 UTC.
constexpr std::int64_t kFirstMs = 1797157293560;

std::string beaconFrame(std::uint32_t number) {
    BeaconFields fields = TypicalFields();
    fields.raw[7] = number;
    return KissBeacon(fields).substr(1);
}

/// The point of numbered beacon `number` at `time`, as SelectedPoints gives it.
std::string point(std::string_view time, std::uint32_t number) {
    return "time=" + std::string(time) +
           " bat_solar_curr_ma=120 battery_temp_c=21 battery_volt_mv=4000 obc_reboots=17 "
           "reboot_cause=3 rx_packets=7654321 source=live station=N0CALL system_curr_ma=-250 "
           "tx_pa_temp_c=25.3 tx_packets=" +
           std::to_string(number);
}

TEST(ForwardingLinkInfluxTest, EveryQueuedBeaconIsAPointWithItsTimeAndValues) {
    CoreApplication();
    InfluxDbServer influx;
    if (!influx.running()) {
        PEER_UNAVAILABLE(influx.failure());
    }
    ASSERT_EQ(200, influx.query("CREATE DATABASE zephyra5").status);
    TempFolder folder;
    FixedClock clock(LocalReading{{2026, 12, 13, 11, 21, 33}, 560, 60});
    std::vector<std::string> statuses;
    ForwardingLink link(clock, [&](std::string_view text) { statuses.emplace_back(text); }, {});
    ForwardingSettings settings;
    settings.callsign = "N0CALL";
    settings.influx.url = influx.url() + "/write?db=zephyra5";
    ASSERT_EQ("", link.apply(settings, folder.string()));
    ASSERT_TRUE(link.active());

    // Three beacons received in one millisecond, then two more.
    for (const std::uint32_t n : {1, 2, 3}) {
        link.forward(beaconFrame(n), kFirstMs);
    }
    link.forward(beaconFrame(4), kFirstMs + 1);
    link.forward(beaconFrame(5), kFirstMs + 20000);
    ASSERT_TRUE(QTest::qWaitFor([&] { return link.isIdle(); }, 20000));

    EXPECT_EQ((std::vector<std::string>{
                  point("2026-12-13T10:21:33.56Z", 1), point("2026-12-13T10:21:33.560000001Z", 2),
                  point("2026-12-13T10:21:33.560000002Z", 3), point("2026-12-13T10:21:33.561Z", 4),
                  point("2026-12-13T10:21:53.56Z", 5)}),
              SelectedPoints(influx, "zephyra5", "SELECT * FROM zephyra5"));
    EXPECT_EQ("InfluxDB " + settings.influx.url +
                  ": 5 sent, 0 waiting, 0 rejected, 0 dropped; last answer 204 No Content at "
                  "2026-12-13 10:21:33 UTC",
              link.toolTipText());
    EXPECT_EQ(std::vector<std::string>{}, statuses);
}

}  // namespace
}  // namespace zephyra::test
