// The receive path of the live KISS client: frames cut from the TCP stream are unescaped,
// logged, decoded and appended to the day's KISS log. Plain C++; the socket lives in qt/.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "core/decoder.h"
#include "core/window_store.h"
#include "sources/source_window.h"
#include "sources/stream_deframer.h"

namespace zephyra {

/// What follows the UTC date in the name of the daily log.
inline constexpr std::string_view kDailyLogSuffix = "_talon_b.kss";

/// The daily log's full path: `folder`, a separator, the date (the first 10 characters of
/// `utcNowText`, yyyy-MM-dd) and "_talon_b.kss". An empty folder gives the bare file name.
std::string DailyLogPath(std::string_view folder, std::string_view utcNowText);

/// Appends `bytes` to the file at `path`, creating it, and its folders, when they do not exist.
/// Gives the empty text on success, else the reason for the failure.
std::string AppendToFile(const std::string& path, std::string_view bytes);

/// Running totals of one receiver, for the status display, tests and benchmarks.
struct LiveReceiverCounts {
    std::uint64_t frames = 0;            ///< complete frames cut from the stream
    std::uint64_t beaconFrames = 0;      ///< frames of beacon length, decoded and logged
    std::uint64_t otherFrames = 0;       ///< frames of any other length, dropped
    std::uint64_t decodedBeacons = 0;    ///< frames the decoder took as the satellite's beacons
    std::uint64_t notStoredBeacons = 0;  ///< of those, beacons that found the store full
    std::uint64_t loggedFrames = 0;      ///< beacon-length frames written to the daily log
    std::uint64_t loggedBytes = 0;  ///< bytes written to the daily log, timestamp frames included
    std::uint64_t logFailures = 0;  ///< daily-log writes that failed
};

/// Who is told of every live beacon: the beacon, its reception time (`instant` always set for a
/// live frame), the frame's bytes after the KISS command byte (unescaped, as a SiDS request
/// carries them) and the daily log's path.
using LiveBeaconObserver = std::function<void(const Beacon&, const ReceptionTime&,
                                              std::string_view frame, const std::string& logPath)>;

class LiveReceiver {
public:
    /// Frames are decoded into `sources.state`; the window receives the frame-log lines, the
    /// decoder's updates, the channel selection and the status line. The daily log is written
    /// into `logFolder`; with an empty one it is not written, and the status line says so.
    LiveReceiver(const SourceContext& sources, std::string logFolder);

    /// Handles one arrival of stream bytes. Every complete frame of beacon length is unescaped,
    /// placed in FrameBuffer, logged in FrameLog and handed to DecodeBeacon; then the current
    /// channel is selected again once and the scroll bar's change handling shows the record at
    /// the position, every such frame is appended to the daily log behind its timestamp frame
    /// exactly as it came over the wire, and the status line says where (and, once per
    /// connection, that the store is full). Frames of other lengths are dropped; an unfinished
    /// frame waits for the next arrival.
    void receive(std::string_view bytes);

    /// Called with each beacon the decoder took as the satellite's, its reception time, its frame
    /// after the command byte and the daily log its frame goes to; empty: nobody is told.
    void setBeaconObserver(LiveBeaconObserver observer) { m_beaconObserver = std::move(observer); }

    /// With true, an arrival moves the record position to the newest record when the position
    /// stood on the newest one before it.
    void setFollowNewest(bool follow) { m_followNewest = follow; }

    /// Forgets the unfinished frame, for a new connection: a full store is said again.
    void reset() {
        m_deframer.clear();
        m_storeFullSaid = false;
    }

    const LiveReceiverCounts& counts() const { return m_counts; }
    const kiss::StreamDeframer& deframer() const { return m_deframer; }
    const std::string& logFolder() const { return m_logFolder; }

private:
    /// The receive path for one complete frame of beacon length up to the decoder and the
    /// daily log's queue; the observer is told of a beacon the decoder took.
    void handleFrame(const kiss::DeframedFrame& frame);
    /// Queues the timestamp frame and the wire frame for the daily log of the UTC date of
    /// `rxTime`, the frame's reception time ("yyyy-MM-dd HH:nn:ss.fff").
    void queueForLog(std::string_view wireFrame, const std::string& rxTime);
    /// Writes what is queued to the daily log and reports it in the status line, followed by
    /// `note`.
    void flushLog(std::string_view note = {});
    /// After the channel selection, which leaves record 1 in the panel: the scroll bar's change
    /// handling shows the record at the position, moved first to the newest record with
    /// `followNewest`.
    void showRecordAtPosition(bool followNewest);

    SourceContext m_sources;
    std::string m_logFolder;
    kiss::StreamDeframer m_deframer;
    WindowStore m_store;
    std::string m_logPath;           // the daily log that m_logBytes belong to
    std::string m_logBytes;          // timestamp frames and wire frames not yet written
    std::size_t m_logDataBytes = 0;  // wire bytes in m_logBytes
    std::uint64_t m_logFrames = 0;   // wire frames in m_logBytes
    LiveReceiverCounts m_counts;
    LiveBeaconObserver m_beaconObserver;
    bool m_outOfMemory = false;  // an allocation failed while a frame of this arrival was decoded
    bool m_followNewest = false;
    bool m_storeFullSaid =
        false;  // the status line has said in this connection that the store is full
};

}  // namespace zephyra
