// The forwarding when the disk refuses the outbox: live beacons wait in memory, in order, up to
// their limit, and are queued as soon as the disk takes them again; those beyond are counted for
// every target and said. The disk is made to refuse by lowering the largest file this process
// may write, as a full disk refuses a write.
#include <gtest/gtest.h>

#include <QTest>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "forwarding/sids.h"
#include "station/qt/forwarding_link.h"
#include "support/core_application.h"
#include "support/event_loop_wait.h"
#include "support/fixed_clock.h"
#include "support/import_test_support.h"
#include "support/loopback_http_server.h"
#include "support/test_files.h"

namespace zephyra::test {
namespace {

constexpr std::int64_t kFirstInstant = 1643194800000;  // 2022-01-26 11:00:00 UTC

SidsStation station() {
    return {"N0CALL", -33.8688, -151.2093, 99999};
}

std::string frameOf(std::uint32_t number) {
    return NumberedKissBeacon(number).substr(1);
}

TEST(ForwardingLinkDiskTest, BeaconsWaitInMemoryWhileTheDiskIsFullAndThoseBeyondAreCounted) {
    CoreApplication();
    TempFolder folder;
    // The server answers on a thread of its own, as fast as a real one.
    std::mutex mutex;
    std::vector<std::string> bodies;
    LoopbackServerThread server([&](const SeenRequest& request) {
        const std::lock_guard lock(mutex);
        bodies.push_back(request.body);
        return PlannedAnswer{};
    });
    ASSERT_NE(0, server.port());
    const auto received = [&] {
        const std::lock_guard lock(mutex);
        return bodies.size();
    };
    FixedClock clock(LocalReading{DateTime{2022, 1, 26, 12, 0, 0}, 0, 60});
    std::vector<std::string> said;
    ForwardingLink link(
        clock, [&](std::string_view text) { said.emplace_back(text); }, [] {});
    ForwardingSettings settings;
    settings.enabled = true;
    settings.callsign = "N0CALL";
    settings.latitude = -33.8688;
    settings.longitude = -151.2093;
    settings.noradId = 99999;
    settings.urls = {"http://127.0.0.1:" + std::to_string(server.port()) + "/api/telemetry/"};
    ASSERT_EQ("", link.apply(settings, folder.string()));

    const auto forward = [&](std::uint32_t number) {
        link.forward(frameOf(number), kFirstInstant + number);
    };
    for (std::uint32_t n = 1; n <= 3; ++n) {
        forward(n);
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return link.isIdle(); }, 10000));
    ASSERT_EQ(3u, received());
    std::filesystem::path segment;
    for (const auto& file : std::filesystem::directory_iterator(folder.path() / "outbox")) {
        if (file.path().extension() == ".queue") {
            segment = file.path();
        }
    }
    ASSERT_FALSE(segment.empty());

    said.clear();
    std::uint32_t next = 4;
    {
        // The segment may not grow: every beacon is refused, as by a full disk.
        const FileSizeLimit full(std::filesystem::file_size(segment));
        for (; next < 4 + kHeldBeaconLimit + 5; ++next) {
            forward(next);
        }
        EXPECT_FALSE(link.isIdle());
        ASSERT_EQ(2u, said.size());
        EXPECT_EQ(0u, said[0].find("Forwarding: the outbox cannot take beacons (the outbox "
                                   "segment "))
            << said[0];
        EXPECT_NE(std::string::npos,
                  said[0].find("File too large); up to 10,000 wait in memory until it can"))
            << said[0];
        EXPECT_NE(std::string::npos,
                  said[1].find(") and 10,000 wait in memory: further beacons are not queued"))
            << said[1];
        const std::string tip = link.toolTipText();
        EXPECT_EQ(0u, tip.find("Outbox: 10,000 beacons wait in memory (the outbox segment "))
            << tip;
        EXPECT_NE(std::string::npos,
                  tip.find("3 forwarded, 0 waiting, 0 rejected, 0 dropped, 5 not queued"))
            << tip;
    }

    // The disk takes them again: within the retry interval, without a new beacon, the waiting
    // ones are queued in order and the five lost are said.
    ASSERT_TRUE(QTest::qWaitFor([&] { return said.size() == 3; }, 10000));
    ASSERT_EQ(3u, said.size());
    EXPECT_EQ(0u, said[2].find("Forwarding: the outbox could not take 5 beacons: the outbox "
                               "segment "))
        << said[2];
    forward(next);
    ASSERT_TRUE(RunEventsUntil([&] { return received() == 3 + kHeldBeaconLimit + 1; },
                               std::chrono::minutes(2)))
        << received() << "\n"
        << link.toolTipText();
    std::vector<std::uint32_t> expected{1, 2, 3};
    for (std::uint32_t n = 4; n < 4 + kHeldBeaconLimit; ++n) {
        expected.push_back(n);
    }
    expected.push_back(next);
    const std::lock_guard lock(mutex);
    ASSERT_EQ(expected.size(), bodies.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        ASSERT_EQ(SidsRequestBody(station(), frameOf(expected[i]), kFirstInstant + expected[i]),
                  bodies[i])
            << "request " << i;
    }
    EXPECT_NE(std::string::npos, link.toolTipText().find(", 5 not queued;")) << link.toolTipText();
}

}  // namespace
}  // namespace zephyra::test
