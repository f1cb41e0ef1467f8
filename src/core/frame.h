// A frame as every source hands it out: its bytes, where they lie in the frame buffer, the hex
// text its source shows for it, and when it was received. Consumers take frames as sinks.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/channel_table.h"
#include "core/regional.h"

namespace zephyra {

/// When a frame was received, as its source gives it: as a text of its own, or as the count of
/// a numeric timestamp, whose text is made where it is shown or written.
struct ReceptionTime {
    /// The source's own text: the 27 characters of a KISS text timestamp, the first 19 of a
    /// SatNOGS line, the live client's UTC time. Empty for a numeric timestamp and when no time
    /// is known.
    std::string_view text;
    /// The milliseconds since 1970 of a numeric timestamp frame, as the frame holds them.
    std::optional<std::uint64_t> count;
    /// The instant in milliseconds since 1970 UTC, where the source has it as a number.
    std::optional<std::int64_t> instant;
};

/// The reception time as `RxTimeText` holds it: the source's text, or for a numeric timestamp
/// the date-time text of its whole seconds, ".", the three digits of its milliseconds and
/// " UTC" (the date-time left out where the count lies beyond the date conversion's range).
void AppendReceptionTimeText(std::string& out, const ReceptionTime& time,
                             const RegionalFormats& regional);

/// The instant of a reception time in milliseconds since 1970 UTC: the source's own, else its
/// text read as a UTC time (ParseUtcMilliseconds); no value when it has none that can be read
/// (no time, a text that is no UTC time, a numeric timestamp beyond the date conversion).
std::optional<std::int64_t> ReceptionInstant(const ReceptionTime& time);

/// ReceptionInstant for the beacons of a reader, one after another: the text that the beacons
/// after one timestamp share is read only once.
class ReceptionInstantReader {
public:
    std::optional<std::int64_t> read(const ReceptionTime& time);

private:
    std::string m_text;  ///< the last text read
    std::optional<std::int64_t> m_instant;
};

/// A reception time that owns its text, for a reader that carries one from frame to frame.
class HeldReceptionTime {
public:
    HeldReceptionTime() = default;
    explicit HeldReceptionTime(const ReceptionTime& time) { set(time); }
    void set(const ReceptionTime& time);
    /// No time: an empty text, no count, no instant.
    void clear() { set({}); }
    ReceptionTime view() const { return {m_text, m_count, m_instant}; }

private:
    std::string m_text;
    std::optional<std::uint64_t> m_count;
    std::optional<std::int64_t> m_instant;
};

enum class FrameKind : std::uint8_t {
    Data,  ///< a data frame: a KISS frame of another command, a SatNOGS line, a live frame
    NumericTimestamp,  ///< a KISS frame of command 9 and nine bytes: it sets the reception time
    TextTimestamp,     ///< any other KISS frame of command 9: it may set the reception time
};

/// One frame of a source.
struct FrameValue {
    FrameKind kind = FrameKind::Data;
    /// The frame's bytes, command byte first where it has one: all of them, or of a frame too
    /// long to hold whole its first ones, at least as many as the frame buffer takes.
    std::span<const std::uint8_t> bytes;
    /// The frame's whole length.
    std::uint64_t length = 0;
    /// The frame-buffer index of the frame's first byte: 0 for KISS and live frames, 1 for
    /// SatNOGS lines, whose frames carry no command byte.
    std::size_t bufferIndex = 0;
    /// The hex text the source shows for the frame, where it has one of its own (a SatNOGS
    /// line's, in the file's letter case; a KISS frame's that was too long to hold whole, as
    /// far as it was kept). Without one the text is made from the bytes after the command byte.
    std::optional<std::string_view> hexText;
    /// The length of the whole hex text of which `hexText` may hold only the start.
    std::uint64_t hexLength = 0;
    /// The reception time in force for the frame; for a timestamp frame, the one it leaves in
    /// force.
    ReceptionTime time;
};

/// Whether `frame` is a data frame of the length of a beacon: 44 bytes from a KISS log or the
/// live stream (command byte included), 47 from a SatNOGS line.
inline bool HasBeaconLength(const FrameValue& frame) {
    const auto beaconLength = frame.bufferIndex == 0 ? kKissBeaconLength : kSatnogsBeaconLength;
    return frame.kind == FrameKind::Data &&
           frame.length == static_cast<std::uint64_t>(beaconLength);
}

/// The frame's bytes after its KISS command byte; all of a SatNOGS line's, which has none.
inline std::span<const std::uint8_t> FramePayload(const FrameValue& frame) {
    return frame.bufferIndex == 0 && !frame.bytes.empty() ? frame.bytes.subspan(1) : frame.bytes;
}

/// `hex` := the hex text that FrameHexText shows for `frame`: its own hex text or the upper-case
/// hex of its bytes after the command byte, at most kFrameHexTextLimit characters, with the
/// frame's length noted behind a text that was cut.
void AssignFrameHexText(std::string& hex, const FrameValue& frame);

/// What takes the frames of a source, one by one, in the source's order.
class FrameSink {
public:
    virtual ~FrameSink() = default;
    /// One frame; its bytes and texts are valid only until this returns.
    virtual void takeFrame(const FrameValue& frame) = 0;
};

}  // namespace zephyra
