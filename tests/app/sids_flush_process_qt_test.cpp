// --sids-flush run as a process: what the outbox holds goes to a loopback server in order and
// the program exits 0; killed (SIGKILL) halfway and run again, every frame still arrives, in
// order, only the one in flight twice; a deleted cursor sends everything again, a damaged entry
// costs itself and exit status 1; an outbox held by another process is left alone with exit
// status 1.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "forwarding/outbox.h"
#include "forwarding/qt/sids_forwarder.h"
#include "forwarding/sids.h"
#include "support/core_application.h"
#include "support/loopback_http_server.h"
#include "support/outbox_files.h"
#include "support/process_runner.h"
#include "support/test_files.h"

namespace zephyra {
namespace {

namespace fs = std::filesystem;

const std::string kBuildFolder = ZEPHYRA_BINARY_DIR;

/// The loopback server on a thread of its own, answering while the test waits for the child:
/// request number n (from 0) with `answer(n)`, by default 201 Created.
class ServerThread {
public:
    explicit ServerThread(std::function<test::PlannedAnswer(std::size_t)> answer = {})
        : m_answer(std::move(answer)) {}

    std::string url() const {
        return "http://127.0.0.1:" + std::to_string(m_server.port()) + "/api/telemetry/";
    }
    std::vector<std::string> bodies() {
        const std::lock_guard lock(m_mutex);
        return m_bodies;
    }

private:
    std::function<test::PlannedAnswer(std::size_t)> m_answer;
    std::mutex m_mutex;
    std::vector<std::string> m_bodies;
    test::LoopbackServerThread m_server{[this](const test::SeenRequest& request) {
        const std::lock_guard lock(m_mutex);
        m_bodies.push_back(request.body);
        return m_answer ? m_answer(m_bodies.size() - 1) : test::PlannedAnswer{};
    }};
};

/// A copy of the program with a conf.ini beside it that forwards to `url`, its daily logs in
/// `logs/`.
class SidsFlushProcess : public testing::Test {
protected:
    static void SetUpTestSuite() { test::CoreApplication(); }

    void install(const std::string& url) {
        fs::create_directories(bin);
        fs::copy_file(kBuildFolder + "/zephyra5-decoder", bin / "zephyra5-decoder");
        root.write("bin/conf.ini", "LOG_PATH=" + logs.string() +
                                       "\nSTATION_CALLSIGN=N0CALL\nSTATION_LOCATOR=JN49cr\n"
                                       "SIDS_NORAD_ID=99999\nSIDS=YES\nSIDS_URL=" +
                                       url + "\n");
    }

    /// Runs --sids-flush; with `killWhen`, SIGKILLs it as soon as that returns true.
    test::ProcessResult flush(const std::function<bool()>& killWhen = {}) {
        return test::RunProcess((bin / "zephyra5-decoder").string(), {"--sids-flush"},
                                {"LC_ALL=C", "HOME=" + root.file("home")}, killWhen,
                                std::chrono::seconds(120), SIGKILL);
    }

    /// Queues `count` frames for `url` in the outbox and returns their request bodies.
    std::vector<std::string> queue(const std::string& url, int count) {
        std::vector<std::string> bodies;
        Outbox::OpenResult opened = Outbox::open((logs / "outbox").string());
        EXPECT_EQ(OutboxOpenStatus::Opened, opened.status) << opened.reason;
        if (opened.status != OutboxOpenStatus::Opened ||
            !opened.outbox->openCursor(SidsCursorName(url))) {
            ADD_FAILURE() << "the outbox or its cursor did not open";
            return bodies;
        }
        const SidsStation station{"N0CALL", 49.72917, 8.20833, 99999};
        for (int n = 0; n < count; ++n) {
            const std::string frame{static_cast<char>(n >> 8), static_cast<char>(n & 0xff)};
            bodies.push_back(SidsRequestBody(station, frame, 1643194800000 + n));
            EXPECT_TRUE(opened.outbox->append(bodies.back()).appended) << n;
        }
        return bodies;
    }

    test::TempFolder root;
    fs::path bin = root.path() / "bin";
    fs::path logs = root.path() / "logs";
};

TEST_F(SidsFlushProcess, SendsWhatTheOutboxHoldsInOrderAndExitsZero) {
    ServerThread server;
    install(server.url());
    std::vector<std::string> bodies;
    {
        Outbox::OpenResult opened = Outbox::open((logs / "outbox").string());
        ASSERT_EQ(OutboxOpenStatus::Opened, opened.status) << opened.reason;
        ASSERT_TRUE(opened.outbox->openCursor(SidsCursorName(server.url())));
        const SidsStation station{"N0CALL", 49.72917, 8.20833, 99999};
        for (int n = 0; n < 3; ++n) {
            bodies.push_back(
                SidsRequestBody(station, std::string(3, static_cast<char>(n)), 1643194800000 + n));
            ASSERT_TRUE(opened.outbox->append(bodies.back()).appended);
        }
    }

    const test::ProcessResult result = flush();
    EXPECT_EQ(0, result.exitCode) << result.err;
    EXPECT_EQ(bodies, server.bodies());
    EXPECT_NE(std::string::npos,
              result.err.find("SiDS " + server.url() + ": 3 forwarded, 0 rejected, 0 not sent"))
        << result.err;

    // A second pass finds nothing left to send.
    const test::ProcessResult again = flush();
    EXPECT_EQ(0, again.exitCode) << again.err;
    EXPECT_EQ(3u, server.bodies().size());
}

TEST_F(SidsFlushProcess, KilledHalfwayAndRunAgainSendsEveryFrameAtMostOneTwice) {
    // The first pass is answered up to frame 300, whose request is left hanging: the program is
    // killed with that frame in flight and 700 more queued.
    constexpr std::size_t kHanging = 300;
    std::atomic<bool> firstPass = true;
    ServerThread server([&firstPass](std::size_t n) {
        test::PlannedAnswer answer;
        answer.silent = firstPass && n == kHanging;
        return answer;
    });
    install(server.url());
    const std::vector<std::string> bodies = queue(server.url(), 1000);
    ASSERT_EQ(1000u, bodies.size());

    const test::ProcessResult killed =
        flush([&server] { return server.bodies().size() > kHanging; });
    EXPECT_EQ(SIGKILL, killed.signal) << killed.err;
    ASSERT_EQ(kHanging + 1, server.bodies().size());
    firstPass = false;

    const test::ProcessResult again = flush();
    EXPECT_EQ(0, again.exitCode) << again.err;

    // Every frame in order; the one in flight at the kill is the only one sent twice.
    std::vector<std::string> expected(bodies.begin(), bodies.begin() + kHanging + 1);
    expected.insert(expected.end(), bodies.begin() + kHanging, bodies.end());
    const std::vector<std::string> seen = server.bodies();
    EXPECT_EQ(expected.size(), seen.size());
    EXPECT_EQ(expected, seen) << "the frames arrived out of order or more than once";
}

TEST_F(SidsFlushProcess, ADeletedCursorSendsEverythingTheOutboxHolds) {
    ServerThread server;
    install(server.url());
    const std::vector<std::string> bodies = queue(server.url(), 5);
    test::RemoveOutboxCursors((logs / "outbox").string());

    const test::ProcessResult result = flush();
    EXPECT_EQ(0, result.exitCode) << result.err;
    EXPECT_EQ(bodies, server.bodies());
    EXPECT_NE(std::string::npos,
              result.err.find("zephyra5-decoder: SiDS " + server.url() +
                              ": no record of what was sent; sending from the oldest entry "
                              "held, 5 entries\n"))
        << result.err;
    EXPECT_NE(std::string::npos,
              result.err.find("SiDS " + server.url() + ": 5 forwarded, 0 rejected, 0 not sent\n"))
        << result.err;
}

TEST_F(SidsFlushProcess, ADamagedEntryCostsItselfAndIsNamed) {
    ServerThread server;
    install(server.url());
    std::vector<std::string> bodies = queue(server.url(), 5);
    const std::string segment = test::DamageOutboxEntry((logs / "outbox").string(), 2);
    bodies.erase(bodies.begin() + 2);

    const test::ProcessResult result = flush();
    EXPECT_EQ(1, result.exitCode) << result.err;
    EXPECT_EQ(bodies, server.bodies());
    EXPECT_NE(std::string::npos,
              result.err.find("zephyra5-decoder: SiDS " + server.url() + ": the outbox segment " +
                              segment + " is damaged: 1 entry lost\n"))
        << result.err;
    EXPECT_NE(std::string::npos,
              result.err.find("SiDS " + server.url() +
                              ": 4 forwarded, 0 rejected, 0 not sent; 1 entry lost to damage in " +
                              segment + "\n"))
        << result.err;
}

TEST_F(SidsFlushProcess, RefusesWhileAnotherProcessHoldsTheOutbox) {
    install("http://127.0.0.1:9/api/telemetry/");
    Outbox::OpenResult held = Outbox::open((logs / "outbox").string());
    ASSERT_EQ(OutboxOpenStatus::Opened, held.status) << held.reason;

    const test::ProcessResult result = flush();
    EXPECT_EQ(1, result.exitCode);
    EXPECT_EQ("zephyra5-decoder: the outbox " + (logs / "outbox").string() +
                  " is held by another process; nothing sent\n",
              result.err);
}

}  // namespace
}  // namespace zephyra
