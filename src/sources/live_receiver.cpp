// The live receive path and the daily KISS log.
#include "sources/live_receiver.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <exception>
#include <span>
#include <system_error>
#include <vector>

#include "core/byte_fields.h"
#include "core/clock.h"
#include "sources/kiss_import.h"

namespace zephyra {

namespace {

constexpr std::size_t kDateLength = 10;  // yyyy-MM-dd

std::string errnoText(int error) {
    return std::generic_category().message(error);
}

/// " | len:  | " and the length with at least three digits, then CR LF.
std::string lengthLine(std::size_t length) {
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, length).ptr;
    const auto count = static_cast<std::size_t>(end - digits);
    std::string line = " | len:  | ";
    if (count < 3) {
        line.append(3 - count, '0');
    }
    line.append(digits, count);
    line += "\r\n";
    return line;
}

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

std::string AppendToFile(const std::string& path, std::string_view bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    if (fd < 0) {
        return errnoText(errno);
    }
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            const int error = errno;
            ::close(fd);
            return errnoText(error);
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    if (::close(fd) != 0 && errno != EINTR) {
        return errnoText(errno);
    }
    return {};
}

LiveReceiver::LiveReceiver(const CoreContext& core, SourceWindow& window, std::string logFolder)
    : m_core(core), m_window(window), m_logFolder(std::move(logFolder)) {}

void LiveReceiver::receive(std::string_view bytes) {
    const std::vector<std::string> frames = m_deframer.feed(bytes);
    bool anyBeacon = false;
    for (const std::string& wireFrame : frames) {
        ++m_counts.frames;
        if (!handleFrame(wireFrame)) {
            ++m_counts.otherFrames;
            continue;
        }
        ++m_counts.beaconFrames;
        anyBeacon = true;
        queueForLog(wireFrame);
    }
    if (!anyBeacon) {
        return;
    }

    // One channel selection for the whole arrival: it refreshes the panel and redraws the
    // chart, which need not happen once per frame.
    try {
        m_window.Option1_Click(m_core.state.SelectedChannel);
    } catch (const std::exception&) {
        // A failing refresh must not keep the frames out of the daily log.
    }
    flushLog();
}

bool LiveReceiver::handleFrame(std::string_view wireFrame) {
    TelemetryState& s = m_core.state;

    // The wire frame has a FEND at each end and none inside.
    kiss::UnescapeInto(m_frame, wireFrame.substr(1, wireFrame.size() - 2));
    if (m_frame.size() != static_cast<std::size_t>(kKissBeaconLength)) {
        return false;
    }
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(m_frame.data()),
                                              m_frame.size());

    s.RxTimeText = UtcNowText(m_core.clock);
    s.FrameHexText.clear();
    AppendHex(s.FrameHexText, bytes.subspan(1));
    std::copy(bytes.begin(), bytes.end(), s.FrameBuffer.begin());

    m_core.window.appendFrameLogLine(lengthLine(m_frame.size()));
    LogReceptionLine(m_core);
    const std::int64_t decodedBefore = s.RecordCount + s.BeaconsNotStored;
    try {
        DecodeBeacon(m_core);
    } catch (const std::exception&) {
        // The frame still goes to the daily log.
    }
    if (s.RecordCount + s.BeaconsNotStored > decodedBefore) {
        ++m_counts.decodedBeacons;
    }
    return true;
}

void LiveReceiver::queueForLog(std::string_view wireFrame) {
    TelemetryState& s = m_core.state;
    std::string path = DailyLogPath(m_logFolder, UtcNowText(m_core.clock));
    if (path != m_logPath) {
        // The UTC date changed within the arrival: what came before goes to the old day.
        flushLog();
        m_logPath = std::move(path);
    }
    s.RxTimeText = kiss::AppendTextTimestampFrame(m_logBytes, UtcNowText(m_core.clock));
    m_logBytes += wireFrame;
    m_logDataBytes += wireFrame.size();
    ++m_logFrames;
}

void LiveReceiver::flushLog() {
    if (m_logFrames == 0) {
        return;
    }
    const std::string failure = AppendToFile(m_logPath, m_logBytes);

    char count[24];
    const auto end = std::to_chars(count, count + sizeof count, m_logDataBytes).ptr;
    std::string status(count, end);
    if (failure.empty()) {
        m_counts.loggedFrames += m_logFrames;
        m_counts.loggedBytes += m_logBytes.size();
        status += " bytes has been added to ";
        status += m_logPath;
    } else {
        ++m_counts.logFailures;
        status += " bytes could not be added to ";
        status += m_logPath;
        status += ": ";
        status += failure;
    }
    m_window.setStatusText(status);

    m_logBytes.clear();
    m_logDataBytes = 0;
    m_logFrames = 0;
}

}  // namespace zephyra
