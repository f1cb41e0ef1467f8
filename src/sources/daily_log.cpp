// The daily KISS log: queued per arrival, written through the file layer.
#include "sources/daily_log.h"

#include <utility>

#include "files/file_io.h"
#include "sources/kiss_format.h"

namespace zephyra {

namespace {

constexpr std::size_t kDateLength = 10;  // yyyy-MM-dd

}  // namespace

std::string DailyLogPath(std::string_view folder, std::string_view utcNowText) {
    std::string path;
    path.reserve(folder.size() + 1 + kDateLength + kDailyLogSuffix.size());
    path += folder;
    if (!path.empty() && path.back() != '/') {
        path += '/';
    }
    path += utcNowText.substr(0, kDateLength);
    path += kDailyLogSuffix;
    return path;
}

void DailyLogWriter::takeLiveFrame(const FrameValue& frame, std::string_view wire) {
    std::string path = DailyLogPath(m_logFolder, frame.time.text);
    if (path != m_path) {
        // The UTC date changed within the arrival: what came before goes to the old day.
        flush();
        m_path = std::move(path);
    }
    kiss::AppendTextTimestampFrame(m_bytes, frame.time.text);
    m_bytes += wire;
    m_dataBytes += wire.size();
    ++m_frames;
}

void DailyLogWriter::flush() {
    if (m_frames == 0) {
        return;
    }
    // Without a folder for the daily logs (no home folder to find one in) nothing is written,
    // least of all into whatever the current folder is.
    std::string failure =
        m_logFolder.empty() ? "no folder for the daily logs" : AppendToFile(m_path, m_bytes);
    if (failure.empty()) {
        m_loggedFrames += m_frames;
        m_loggedBytes += m_bytes.size();
    } else {
        ++m_failures;
    }
    const DailyLogWrite write{m_path, m_dataBytes, m_frames, std::move(failure)};
    m_bytes.clear();
    m_dataBytes = 0;
    m_frames = 0;
    for (DailyLogListener* listener : m_listeners) {
        listener->dailyLogWritten(write);
    }
}

void DailyLogWriter::addListener(DailyLogListener& listener) {
    m_listeners.push_back(&listener);
}

void DailyLogWriter::removeListener(const DailyLogListener& listener) {
    std::erase(m_listeners, &listener);
}

void DailyLogWriter::addCounts(LiveReceiverCounts& counts) const {
    counts.loggedFrames += m_loggedFrames;
    counts.loggedBytes += m_loggedBytes;
    counts.logFailures += m_failures;
}

}  // namespace zephyra
