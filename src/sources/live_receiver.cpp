// The live receive path and the daily KISS log.
#include "sources/live_receiver.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <exception>
#include <new>
#include <span>
#include <system_error>
#include <vector>

#include "core/clock.h"
#include "core/history_plot.h"
#include "core/text.h"
#include "files/file_io.h"
#include "sources/kiss_format.h"

namespace zephyra {

namespace {

constexpr std::size_t kDateLength = 10;  // yyyy-MM-dd

std::string errnoText(int error) {
    return std::generic_category().message(error);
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
    // Only a regular file is appended to. A FIFO or a device in the log's place must not hold
    // up the receive path: it is opened without blocking and refused. A symbolic link is never
    // followed, so that frames never land in a file that a link in the log folder points to.
    struct stat info {};
    if (::lstat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
        return std::string(kNotRegularFile);
    }
    constexpr int kFlags =
        O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW;
    int fd = ::open(path.c_str(), kFlags, 0666);
    if (fd < 0 && errno == ENOENT) {
        // The log folder is made when the first log is written into it.
        const std::string failure = CreateFolderOf(path);
        if (!failure.empty()) {
            return failure;
        }
        fd = ::open(path.c_str(), kFlags, 0666);
    }
    if (fd < 0) {
        // A link put in the log's place since the check above.
        return errno == ELOOP ? std::string(kNotRegularFile) : errnoText(errno);
    }
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return std::string(kNotRegularFile);
    }
    if (const int error = WriteAll(fd, bytes); error != 0) {
        ::close(fd);
        return errnoText(error);
    }
    if (::close(fd) != 0 && errno != EINTR) {
        return errnoText(errno);
    }
    return {};
}

LiveReceiver::LiveReceiver(const SourceContext& sources, std::string logFolder)
    : m_sources(sources),
      m_logFolder(std::move(logFolder)),
      m_store(m_sources.core(), FrameLogLines::PaddedLength) {}

void LiveReceiver::receive(std::string_view bytes) {
    const std::vector<kiss::DeframedFrame> frames = m_deframer.feed(bytes);
    if (frames.empty()) {
        return;
    }
    // A position on the newest record (or past it, after a reset) follows the new ones.
    const bool follow =
        m_followNewest && m_sources.window.recordPosition() >= m_sources.state.RecordCount;
    const std::uint64_t notStoredBefore = m_counts.notStoredBeacons;
    bool anyBeacon = false;
    for (const kiss::DeframedFrame& frame : frames) {
        ++m_counts.frames;
        if (frame.frame.size() != static_cast<std::size_t>(kKissBeaconLength)) {
            ++m_counts.otherFrames;
            continue;
        }
        ++m_counts.beaconFrames;
        anyBeacon = true;
        handleFrame(frame);
    }
    if (!anyBeacon) {
        return;
    }

    // One channel selection for the whole arrival: it refreshes the panel and redraws the
    // chart, which need not happen once per frame.
    bool outOfMemory = false;
    try {
        m_sources.window.Option1_Click(m_sources.state.SelectedChannel);
    } catch (const std::bad_alloc&) {
        outOfMemory = true;
    } catch (const std::exception&) {
        // A failing refresh must not keep the frames out of the daily log.
    }
    try {
        showRecordAtPosition(follow);
    } catch (const std::bad_alloc&) {
        outOfMemory = true;
    } catch (const std::exception&) {
        // As above.
    }

    // The first beacon of a connection that finds the store full is said once.
    std::string note;
    if (m_counts.notStoredBeacons > notStoredBefore && !m_storeFullSaid) {
        m_storeFullSaid = true;
        note = "; ";
        note += DecimalText(kStoreSize);
        note += " records kept, further beacons not stored (File, History... shows all)";
    }
    flushLog(note);
    if (outOfMemory || m_outOfMemory) {
        m_outOfMemory = false;
        m_sources.window.setStatusText(
            "memory ran out while showing the frames received; they are in " + m_logPath);
    }
}

void LiveReceiver::showRecordAtPosition(bool followNewest) {
    SourceWindow& window = m_sources.window;
    const int newest = m_sources.state.RecordCount;
    const int position = window.recordPosition();
    if (followNewest && newest >= 1 && position != newest) {
        // Moving the position runs the scroll bar's change handling.
        window.setRecordPosition(newest);
        if (window.recordPosition() != position) {
            return;
        }
    }
    window.HScroll1_Change();
}

void LiveReceiver::handleFrame(const kiss::DeframedFrame& deframed) {
    // One reading of the clock is the frame's reception time everywhere: the record, the daily
    // log's name and timestamp frame, and every forwarded time.
    const std::string rxTime = UtcNowText(m_sources.clock);
    FrameValue frame;
    frame.bytes = {reinterpret_cast<const std::uint8_t*>(deframed.frame.data()),
                   deframed.frame.size()};
    frame.length = deframed.frame.size();
    frame.time.text = rxTime;
    frame.time.instant = ParseUtcMilliseconds(rxTime);

    DecodeOutcome outcome = DecodeOutcome::NotBeacon;
    try {
        outcome = m_store.put(frame);
    } catch (const std::bad_alloc&) {
        m_outOfMemory = true;  // said in the status line once the arrival is logged
    } catch (const std::exception&) {
        // The frame still goes to the daily log.
    }
    queueForLog(deframed.wire, rxTime);
    if (outcome == DecodeOutcome::NotBeacon) {
        return;
    }
    ++m_counts.decodedBeacons;
    if (outcome == DecodeOutcome::NotStored) {
        ++m_counts.notStoredBeacons;
    }
    if (m_beaconObserver) {
        try {
            if (const std::optional<Beacon> beacon = DecodeBeaconNumbers(frame)) {
                // Beacon-length frames are never empty: the command byte is there to cut.
                m_beaconObserver(*beacon, frame.time, std::string_view(deframed.frame).substr(1),
                                 m_logPath);
            }
        } catch (const std::bad_alloc&) {
            m_outOfMemory = true;
        }
    }
}

void LiveReceiver::queueForLog(std::string_view wireFrame, const std::string& rxTime) {
    TelemetryState& s = m_sources.state;
    std::string path = DailyLogPath(m_logFolder, rxTime);
    if (path != m_logPath) {
        // The UTC date changed within the arrival: what came before goes to the old day.
        flushLog();
        m_logPath = std::move(path);
        s.DailyLogPath = m_logPath;
    }
    s.RxTimeText = kiss::AppendTextTimestampFrame(m_logBytes, rxTime);
    m_logBytes += wireFrame;
    m_logDataBytes += wireFrame.size();
    ++m_logFrames;
}

void LiveReceiver::flushLog(std::string_view note) {
    if (m_logFrames == 0) {
        return;
    }
    // Without a folder for the daily logs (no home folder to find one in) nothing is written,
    // least of all into whatever the current folder is.
    const std::string failure =
        m_logFolder.empty() ? "no folder for the daily logs" : AppendToFile(m_logPath, m_logBytes);

    std::string status = DecimalText(m_logDataBytes);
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
    status += note;
    m_sources.window.setStatusText(status);

    m_logBytes.clear();
    m_logDataBytes = 0;
    m_logFrames = 0;
}

}  // namespace zephyra
