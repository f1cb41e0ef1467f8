// The window's store of live frames: each frame goes to the frame buffer, the frame log and the
// decoder; each arrival selects the channel once, shows the record at the position and says in
// the status line where the daily log put its frames.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/window_store.h"
#include "sources/daily_log.h"
#include "sources/live_receiver.h"
#include "sources/source_window.h"

namespace zephyra {

class LiveWindowSink final : public LiveFrameSink, public DailyLogListener {
public:
    /// Frames are decoded into `sources.state`; the window receives the frame-log lines, the
    /// decoder's updates, the channel selection and the status line, which reports each write
    /// of `log` (the sink listens to it while it lives).
    LiveWindowSink(const SourceContext& sources, DailyLogWriter& log);
    ~LiveWindowSink() override;
    LiveWindowSink(const LiveWindowSink&) = delete;
    LiveWindowSink& operator=(const LiveWindowSink&) = delete;

    /// FrameBuffer, FrameLog, RxTimeText and DecodeBeacon for one frame.
    void takeLiveFrame(const FrameValue& frame, std::string_view wire) override;
    /// The channel is selected again once and the scroll bar's change handling shows the record
    /// at the position (moved first to the newest record when it stood on the newest one before
    /// the arrival and the window follows the newest).
    void arrivalEnded() override;
    /// A new switch-on starts with an empty store and frame log.
    void linkSwitchedOn() override;
    /// A full store is said again in a new connection.
    void connectionStarted() override { m_storeFullSaid = false; }
    void addCounts(LiveReceiverCounts& counts) const override;

    /// The status line: how many bytes went to which daily log, or why they did not; at the end
    /// of an arrival followed by the store's note and the memory notice.
    void dailyLogWritten(const DailyLogWrite& write) override;

    /// With true, an arrival moves the record position to the newest record when the position
    /// stood on the newest one before it.
    void setFollowNewest(bool follow) { m_followNewest = follow; }

private:
    /// After the channel selection, which leaves record 1 in the panel: the scroll bar's change
    /// handling shows the record at the position, moved first to the newest record with
    /// `followNewest`.
    void showRecordAtPosition(bool followNewest);

    SourceContext m_sources;
    DailyLogWriter& m_log;
    WindowStore m_store;
    std::uint64_t m_notStored = 0;
    std::uint64_t m_notStoredAtArrival = 0;  // m_notStored when the arrival began
    bool m_inArrival = false;                // a frame of the arrival has been taken
    bool m_follow = false;                   // the arrival follows the newest record
    bool m_arrivalEnding = false;            // the log's next write is the arrival's last
    std::string m_note;                      // said behind the arrival's last write
    bool m_outOfMemory = false;  // an allocation failed while a frame of this arrival was shown
    bool m_followNewest = false;
    bool m_storeFullSaid = false;  // said in this connection that the store is full
};

}  // namespace zephyra
