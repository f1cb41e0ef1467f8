// The window's store taking frames.
#include "core/window_store.h"

#include <algorithm>

#include "core/text.h"

namespace zephyra {

void WindowStore::setReceptionTime(const ReceptionTime& time) {
    std::string& text = m_core.state.RxTimeText;
    // A timestamp with no count carries finished text, which is copied as it is.
    if (!time.count) {
        text.assign(time.text);
        return;
    }
    // A numeric timestamp's text is made once per count and kept, so the frames sharing that count
    // reuse it without formatting again.
    if (m_madeCount != time.count) {
        m_madeText.clear();
        AppendReceptionTimeText(m_madeText, time, m_core.regional);
        m_madeCount = time.count;
    }
    text.assign(m_madeText);
}

DecodeOutcome WindowStore::put(const FrameValue& frame) {
    TelemetryState& s = m_core.state;
    switch (frame.kind) {
        case FrameKind::TextTimestamp:
            setReceptionTime(frame.time);
            return DecodeOutcome::NotBeacon;
        case FrameKind::NumericTimestamp:
            AssignFrameHexText(s.FrameHexText, frame);
            setReceptionTime(frame.time);
            return DecodeOutcome::NotBeacon;
        case FrameKind::Data:
            break;
    }
    setReceptionTime(frame.time);
    AssignFrameHexText(s.FrameHexText, frame);
    // room is what fits from bufferIndex to the buffer's end: index 250 with 10 bytes copies 6.
    const std::size_t room =
        s.FrameBuffer.size() - std::min(frame.bufferIndex, s.FrameBuffer.size());
    std::copy_n(frame.bytes.begin(), std::min(frame.bytes.size(), room),
                s.FrameBuffer.begin() + static_cast<std::ptrdiff_t>(frame.bufferIndex));

    if (m_lines != FrameLogLines::None) {
        m_line.assign(" | len:  | ");
        // PaddedLength pads the length to three digits, 7 giving 007; the same line goes to the
        // window's log and then to LogReceptionLine, in that order.
        AppendDecimal(m_line, frame.length, m_lines == FrameLogLines::PaddedLength ? 3 : 1);
        m_line += "\r\n";
        m_core.window.appendFrameLogLine(m_line);
        LogReceptionLine(m_core, m_line);
    }
    return HasBeaconLength(frame) ? DecodeBeacon(m_core) : DecodeOutcome::NotBeacon;
}

}  // namespace zephyra
