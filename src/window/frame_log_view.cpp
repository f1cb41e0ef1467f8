// Keeping the hidden frame-log box up to the log, at most once per turn of the event loop.
#include "window/frame_log_view.h"

#include <QTextCursor>
#include <algorithm>
#include <string_view>

namespace zephyra {

namespace {

/// One character per byte; the box breaks lines at LF alone.
QString viewText(std::string_view bytes) {
    QString text = QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
    text.remove(QChar('\r'));
    return text;
}

/// The whole lines within the last kFrameLogViewBytes of `bytes`: a million-beacon import must
/// not wait for a text widget to lay out a hundred megabytes nobody can see.
std::string_view newestLines(std::string_view bytes) {
    if (bytes.size() <= kFrameLogViewBytes) {
        return bytes;
    }
    bytes.remove_prefix(bytes.size() - kFrameLogViewBytes);
    const std::size_t lineStart = bytes.find('\n');
    return lineStart == std::string_view::npos ? bytes : bytes.substr(lineStart + 1);
}

}  // namespace

FrameLogView::FrameLogView(const FrameLogText& log, QPlainTextEdit& box) : m_log(log), m_box(box) {
    m_box.setReadOnly(true);
    m_box.setUndoRedoEnabled(false);
    m_box.setMaximumBlockCount(kFrameLogViewLines);
    m_timer.setSingleShot(true);
    m_timer.setInterval(0);
    QObject::connect(&m_timer, &QTimer::timeout, &m_box, [this] { refresh(); });
}

void FrameLogView::logAppended() {
    schedule();
}

void FrameLogView::logReset() {
    m_replace = true;
    schedule();
}

void FrameLogView::schedule() {
    if (!m_timer.isActive()) {
        m_timer.start();
    }
}

void FrameLogView::refresh() {
    m_timer.stop();
    // The log drops its oldest lines as it grows: what was added since the last refresh is
    // counted in bytes ever appended, and is still whole in the log unless it passed the view.
    const std::uint64_t appended = m_log.appended();
    const std::uint64_t added = appended - std::min(appended, m_shown);
    if (m_replace || appended < m_shown || added > kFrameLogViewBytes || added > m_log.size()) {
        m_box.setPlainText(viewText(newestLines(m_log.text())));
    } else if (added > 0) {
        QTextCursor cursor(m_box.document());
        cursor.movePosition(QTextCursor::End);
        cursor.insertText(viewText(m_log.text().substr(m_log.size() - added)));
    }
    m_shown = appended;
    m_replace = false;
    ++m_refreshes;
}

}  // namespace zephyra
