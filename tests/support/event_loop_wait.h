// Waiting for a condition in a real event loop. QTest::qWaitFor sleeps between its rounds of
// events, which holds back a long exchange of many requests; this runs the loop without pause
// and looks at the condition every few milliseconds.
#pragma once

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <chrono>
#include <functional>

namespace zephyra::test {

/// Runs the event loop until `done` holds or `timeout` has passed; whether `done` holds.
inline bool RunEventsUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    if (done()) {
        return true;
    }
    QEventLoop loop;
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, &loop, [&] {
        if (done()) {
            loop.quit();
        }
    });
    QTimer::singleShot(timeout, &loop, [&] { loop.quit(); });
    look.start(5);
    loop.exec();
    return done();
}

/// Handles events until `reader` (the history window or its reader) reads no more: its reading
/// ends with an event of its own, whose handling shows what was read.
template <typename Reader>
void WaitForReading(const Reader& reader) {
    while (reader.reading()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
}

}  // namespace zephyra::test
