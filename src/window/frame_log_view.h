// The hidden box `Text5` as a view of the frame log: refreshed once at the next turn of the
// event loop however many lines were appended, and showing the newest part of the log only.
#pragma once

#include <QPlainTextEdit>
#include <QTimer>
#include <cstddef>
#include <cstdint>

#include "core/frame_log.h"

namespace zephyra {

/// How much of the frame log the box holds at most: its newest lines.
inline constexpr std::size_t kFrameLogViewBytes = 1 << 20;
/// Lines the box keeps while live frames keep adding to it.
inline constexpr int kFrameLogViewLines = 20000;

class FrameLogView {
public:
    /// `log` and `box` must outlive the view.
    FrameLogView(const FrameLogText& log, QPlainTextEdit& box);
    FrameLogView(const FrameLogView&) = delete;
    FrameLogView& operator=(const FrameLogView&) = delete;

    /// Lines were appended to the log.
    void logAppended();
    /// The log was replaced or emptied.
    void logReset();
    /// Brings the box up to the log now, instead of at the next turn of the event loop.
    void refresh();
    /// How often the box was refreshed.
    int refreshes() const { return m_refreshes; }

private:
    void schedule();

    const FrameLogText& m_log;
    QPlainTextEdit& m_box;
    QTimer m_timer;
    std::uint64_t m_shown = 0;  ///< the box shows the log up to this many bytes appended
    bool m_replace = false;
    int m_refreshes = 0;
};

}  // namespace zephyra
