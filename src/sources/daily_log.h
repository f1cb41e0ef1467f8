// The daily KISS log: every live frame of beacon length, behind a text timestamp frame of its
// reception time, exactly as it came over the wire, in one file per UTC day.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "sources/live_receiver.h"

namespace zephyra {

/// What follows the UTC date in the name of the daily log.
inline constexpr std::string_view kDailyLogSuffix = "_talon_b.kss";

/// The daily log's full path: `folder`, a separator, the date (the first 10 characters of
/// `utcNowText`, yyyy-MM-dd) and "_talon_b.kss". An empty folder gives the bare file name.
std::string DailyLogPath(std::string_view folder, std::string_view utcNowText);

/// What the last write of an arrival's frames did.
struct DailyLogWrite {
    std::string path;           ///< the daily log written to
    std::size_t dataBytes = 0;  ///< the wire bytes of the frames, timestamp frames left out
    std::uint64_t frames = 0;   ///< the frames
    std::string failure;        ///< why the write failed; empty when it succeeded
};

/// Who hears of each write of the daily log.
class DailyLogListener {
public:
    virtual ~DailyLogListener() = default;
    virtual void dailyLogWritten(const DailyLogWrite& write) = 0;
};

class DailyLogWriter final : public LiveFrameSink {
public:
    /// The logs are written into `logFolder`; with an empty one nothing is written, and each
    /// write fails with "no folder for the daily logs".
    explicit DailyLogWriter(std::string logFolder) : m_logFolder(std::move(logFolder)) {}

    /// Queues the timestamp frame and the wire frame for the daily log of the frame's UTC date;
    /// when the date changed within the arrival, what came before is written to the old day.
    void takeLiveFrame(const FrameValue& frame, std::string_view wire) override;
    /// Writes what the arrival queued.
    void arrivalEnded() override { flush(); }
    void addCounts(LiveReceiverCounts& counts) const override;

    /// Tells `listener` of every write from now on; it must outlive the writer or be removed.
    void addListener(DailyLogListener& listener);
    void removeListener(const DailyLogListener& listener);

    /// The daily log of the last frame queued; empty before the first.
    const std::string& path() const { return m_path; }
    const std::string& logFolder() const { return m_logFolder; }

private:
    void flush();

    std::string m_logFolder;
    std::string m_path;           // the daily log that m_bytes belong to
    std::string m_bytes;          // timestamp frames and wire frames not yet written
    std::size_t m_dataBytes = 0;  // wire bytes in m_bytes
    std::uint64_t m_frames = 0;   // wire frames in m_bytes
    std::uint64_t m_loggedFrames = 0;
    std::uint64_t m_loggedBytes = 0;
    std::uint64_t m_failures = 0;
    std::vector<DailyLogListener*> m_listeners;
};

}  // namespace zephyra
