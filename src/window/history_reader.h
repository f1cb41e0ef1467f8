// Reads the history's files and folders on a worker thread, one reading at a time: its
// progress can be read at any moment, it stops soon when cancelled, and a reading asked for
// while one runs follows it. Nothing thrown on the worker thread leaves it.
#pragma once

#include <QObject>
#include <QThread>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/clock.h"
#include "core/regional.h"
#include "sources/history.h"

namespace zephyra {

/// Reads a set of files and folders as ReadHistory does.
using HistoryReadFunction = std::function<HistoryReadResult(const std::vector<std::string>& paths,
                                                            const HistoryReadOptions& options)>;

/// How far a reading has come: the files done, the files in all and the beacons so far.
struct HistoryReadProgress {
    std::size_t done = 0;
    std::size_t total = 0;
    std::uint64_t beacons = 0;
    friend bool operator==(const HistoryReadProgress&, const HistoryReadProgress&) = default;
};

/// What a reading gives: its result, and why it failed as a whole (then the result is empty),
/// or the empty text.
struct HistoryReading {
    HistoryReadResult result;
    std::string failure;
};

class HistoryReader : public QObject {
    Q_OBJECT
public:
    /// Reads with ReadHistory. At most `limit` beacons are kept.
    explicit HistoryReader(std::size_t limit, QObject* parent = nullptr);
    /// Reads with `read`, which is called on the worker thread.
    HistoryReader(HistoryReadFunction read, std::size_t limit, QObject* parent = nullptr);
    /// Cancels a reading under way and waits for its thread; `finished` does not follow.
    ~HistoryReader() override;

    /// Reads `paths`. A reading under way is cancelled first, and this one starts when it
    /// has ended; its result is never given.
    void read(std::vector<std::string> paths);
    /// Stops the reading under way soon; what it had read is its result.
    void cancel();
    bool reading() const { return m_job != nullptr; }
    /// The progress of the reading under way, or the last one's at its end.
    HistoryReadProgress progress() const;
    /// The reading that has just finished, moved out.
    HistoryReading takeReading();

signals:
    /// A reading has begun, also one that follows a cancelled one.
    void started();
    /// A reading has ended; takeReading() gives it.
    void finished();

private:
    struct Job;

    void start(std::vector<std::string> paths);
    void jobEnded();

    HistoryReadFunction m_read;
    std::size_t m_limit;
    std::unique_ptr<Job> m_job;
    /// The paths to read once the cancelled reading has ended.
    std::optional<std::vector<std::string>> m_next;
    HistoryReadProgress m_lastProgress;
    HistoryReading m_reading;
};

}  // namespace zephyra
