// The window's store of live frames and the status line of the daily log.
#include "sources/live_window_sink.h"

#include <exception>
#include <new>

#include "core/text.h"

namespace zephyra {

LiveWindowSink::LiveWindowSink(const SourceContext& sources, DailyLogWriter& log)
    : m_sources(sources), m_log(log), m_store(m_sources.core(), FrameLogLines::PaddedLength) {
    m_log.addListener(*this);
}

LiveWindowSink::~LiveWindowSink() {
    m_log.removeListener(*this);
}

void LiveWindowSink::takeLiveFrame(const FrameValue& frame, std::string_view /*wire*/) {
    TelemetryState& s = m_sources.state;
    if (!m_inArrival) {
        // A position on the newest record (or past it, after a reset) follows the new ones.
        m_inArrival = true;
        m_follow = m_followNewest && m_sources.window.recordPosition() >= s.RecordCount;
        m_notStoredAtArrival = m_notStored;
    }
    try {
        if (m_store.put(frame) == DecodeOutcome::NotStored) {
            ++m_notStored;
        }
    } catch (const std::bad_alloc&) {
        m_outOfMemory = true;  // said in the status line once the arrival is logged
    } catch (const std::exception&) {
        // The frame still goes to the daily log.
    }
    // The reception time as the daily log's timestamp frame holds it.
    s.RxTimeText = frame.time.text;
    s.RxTimeText += " UTC";
}

void LiveWindowSink::arrivalEnded() {
    m_inArrival = false;
    // One channel selection for the whole arrival: it refreshes the panel and redraws the
    // chart, which need not happen once per frame.
    try {
        m_sources.window.Option1_Click(m_sources.state.SelectedChannel);
    } catch (const std::bad_alloc&) {
        m_outOfMemory = true;
    } catch (const std::exception&) {
        // A failing refresh must not keep the frames out of the daily log.
    }
    try {
        showRecordAtPosition(m_follow);
    } catch (const std::bad_alloc&) {
        m_outOfMemory = true;
    } catch (const std::exception&) {
        // As above.
    }

    // The first beacon of a connection that finds the store full is said once.
    m_note.clear();
    if (m_notStored > m_notStoredAtArrival && !m_storeFullSaid) {
        m_storeFullSaid = true;
        m_note = "; ";
        m_note += DecimalText(kStoreSize);
        m_note += " records kept, further beacons not stored (File, History... shows all)";
    }
    m_arrivalEnding = true;
}

void LiveWindowSink::dailyLogWritten(const DailyLogWrite& write) {
    m_sources.state.DailyLogPath = write.path;
    std::string status = DecimalText(write.dataBytes);
    if (write.failure.empty()) {
        status += " bytes has been added to ";
        status += write.path;
    } else {
        status += " bytes could not be added to ";
        status += write.path;
        status += ": ";
        status += write.failure;
    }
    if (!m_arrivalEnding) {
        // The UTC date changed within the arrival: the old day's frames.
        m_sources.window.setStatusText(status);
        return;
    }
    m_arrivalEnding = false;
    status += m_note;
    m_note.clear();
    m_sources.window.setStatusText(status);
    if (m_outOfMemory) {
        m_outOfMemory = false;
        m_sources.window.setStatusText(
            "memory ran out while showing the frames received; they are in " + write.path);
    }
}

void LiveWindowSink::showRecordAtPosition(bool followNewest) {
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

void LiveWindowSink::linkSwitchedOn() {
    TelemetryState& s = m_sources.state;
    s.resetStore();
    s.FrameLog.clear();
    m_sources.window.frameLogReset();
}

void LiveWindowSink::addCounts(LiveReceiverCounts& counts) const {
    counts.notStoredBeacons += m_notStored;
}

}  // namespace zephyra
