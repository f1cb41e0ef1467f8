// Frame values: the reception time's text and instant, and the frame's hex text.
#include "core/frame.h"

#include "core/byte_fields.h"
#include "core/clock.h"
#include "core/frame_log.h"

namespace zephyra {

void AppendReceptionTimeText(std::string& out, const ReceptionTime& time,
                             const RegionalFormats& regional) {
    if (!time.count) {
        out += time.text;
        return;
    }
    const std::uint64_t count = *time.count;
    if (const auto date = UnixSecondsToDate(static_cast<double>(count) / 1000.0)) {
        AppendDateTimeText(out, regional, *date);
    }
    out += '.';
    // The milliseconds are the count's last three digits: as a floating-point number of seconds
    // a count beyond 2^53 would lose them.
    out += FractionToMilliseconds(static_cast<double>(count % 1000) / 1000.0);
    out += " UTC";
}

std::optional<std::int64_t> ReceptionInstant(const ReceptionTime& time) {
    if (time.instant) {
        return time.instant;
    }
    if (time.count || time.text.empty()) {
        return std::nullopt;
    }
    return ParseUtcMilliseconds(time.text);
}

std::optional<std::int64_t> ReceptionInstantReader::read(const ReceptionTime& time) {
    if (time.instant || time.count || time.text.empty()) {
        return ReceptionInstant(time);
    }
    if (time.text != m_text) {
        m_text.assign(time.text);
        m_instant = ParseUtcMilliseconds(time.text);
    }
    return m_instant;
}

void HeldReceptionTime::set(const ReceptionTime& time) {
    m_text.assign(time.text);
    m_count = time.count;
    m_instant = time.instant;
}

void AssignFrameHexText(std::string& hex, const FrameValue& frame) {
    if (frame.hexText) {
        hex.assign(frame.hexText->substr(0, kFrameHexTextLimit));
        if (hex.size() < frame.hexLength) {
            AppendFrameLengthNote(hex, frame.length);
        }
        return;
    }
    AssignFrameHex(hex, FramePayload(frame), frame.length);
}

}  // namespace zephyra
