// A station without a window: the live link's beacons go to the daily log and, decoded once,
// to the SatNOGS DB; what the link and the forwarding say reaches the station's view.
#include "station/qt/station.h"

#include <gtest/gtest.h>

#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <string>
#include <vector>

#include "forwarding/sids.h"
#include "support/core_application.h"
#include "support/fixed_clock.h"
#include "support/live_test_support.h"
#include "support/loopback_http_server.h"
#include "support/test_files.h"

namespace zephyra::test {
namespace {

/// A view that keeps what the station shows; the link is always switched on.
class RecordingView final : public StationView {
public:
    void setStatusText(std::string_view text) override { statuses.emplace_back(text); }
    void setConnectionCaption(std::string_view text) override { caption = text; }
    void setLampColour(const QColor& /*colour*/) override {}
    bool isClientTicked() const override { return true; }
    void setClientTicked(bool /*ticked*/) override {}
    void setLinkToolTip(std::string_view text) override { toolTip = text; }

    std::vector<std::string> statuses;
    std::string caption;
    std::string toolTip;
};

/// A frame sink that counts the frames and the arrivals it was handed.
class CountingSink final : public LiveFrameSink {
public:
    void takeLiveFrame(const FrameValue& /*frame*/, std::string_view /*wire*/) override {
        ++frames;
    }
    void arrivalEnded() override { ++arrivals; }

    int frames = 0;
    int arrivals = 0;
};

TEST(StationTest, LiveBeaconsGoToTheDailyLogAndTheSatnogsDbWithoutAWindow) {
    CoreApplication();
    LoopbackHttpServer sids;
    ASSERT_TRUE(sids.listen());
    QTcpServer kiss;
    ASSERT_TRUE(kiss.listen(QHostAddress::LocalHost, 0));
    TempFolder folder;
    FixedClock clock(LocalReading{DateTime{2022, 1, 26, 12, 0, 1}, 250, 60});
    RecordingView view;
    Station station(clock, view, folder.string());
    CountingSink shown;
    station.addFrameSink(shown);

    LiveLinkSettings link;
    link.tcpHost = "127.0.0.1";
    link.tcpPort = kiss.serverPort();
    station.setLink(link);
    ForwardingSettings forwarding;
    forwarding.callsign = "N0CALL";
    forwarding.latitude = -33.8688;
    forwarding.longitude = -151.2093;
    forwarding.noradId = 99999;
    forwarding.urls = {sids.url()};
    forwarding.enabled = true;
    ASSERT_EQ("", station.applyForwarding(forwarding));
    ASSERT_TRUE(station.forwarding().active());

    station.liveClient().Check5_Click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return kiss.hasPendingConnections(); }, 10000));
    QTcpSocket* peer = kiss.nextPendingConnection();
    // A beacon, another satellite's frame of beacon length, a beacon: in one arrival.
    const std::string first = NumberedKissBeacon(1);
    const std::string stranger = WithBytes(NumberedKissBeacon(2), kNameOffset + 1, "X");
    const std::string third = NumberedKissBeacon(3);
    const std::string bytes = KissFramed(first) + KissFramed(stranger) + KissFramed(third);
    peer->write(bytes.data(), static_cast<qint64>(bytes.size()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return sids.requestCount() >= 2; }, 20000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return station.forwarding().isIdle(); }, 10000));

    // Every frame of beacon length reached the view's sink and the daily log, in one arrival.
    EXPECT_EQ(3, shown.frames);
    EXPECT_EQ(1, shown.arrivals);
    const LiveReceiverCounts counts = station.liveClient().receiver().counts();
    EXPECT_EQ(3u, counts.loggedFrames);
    EXPECT_EQ(2u, counts.decodedBeacons);
    EXPECT_EQ(folder.file("2022-01-26_talon_b.kss"), station.dailyLog().path());
    EXPECT_EQ(3u, UnescapedFrames(ReadBytes(station.dailyLog().path())).size() / 2);

    // The two beacons of the satellite went to the SatNOGS DB, once each, in order.
    const SidsStation sender{"N0CALL", -33.8688, -151.2093, 99999};
    EXPECT_EQ((std::vector<std::string>{SidsRequestBody(sender, first.substr(1), 1643194801250),
                                        SidsRequestBody(sender, third.substr(1), 1643194801250)}),
              sids.bodies());
    // The tooltip: the link, then the target.
    EXPECT_NE(std::string::npos, view.toolTip.find("SiDS " + sids.url() + ": 2 forwarded"))
        << view.toolTip;
}

}  // namespace
}  // namespace zephyra::test
