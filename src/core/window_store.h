// The window's store as a sink of frames: it keeps FrameBuffer, RxTimeText, FrameHexText and the
// frame log as each source's rules set them, and hands every frame of beacon length to
// DecodeBeacon, which counts and stores the record.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/decoder.h"
#include "core/frame.h"

namespace zephyra {

/// The lines a source writes to the frame log for each data frame, before the decoder's own.
enum class FrameLogLines : std::uint8_t {
    None,          ///< a SatNOGS line: the decoder's line alone
    Length,        ///< a KISS log: " | len:  | <length>" and "<RxTimeText> | <FrameHexText>"
    PaddedLength,  ///< the live client: the same with the length in at least three digits
};

class WindowStore final : public FrameSink {
public:
    WindowStore(const CoreContext& core, FrameLogLines lines) : m_core(core), m_lines(lines) {}

    /// A data frame sets RxTimeText and FrameHexText, goes to FrameBuffer from its buffer index
    /// on (what lies past index 255 is not stored; the indices past the frame keep what they
    /// held), is logged and, at beacon length, decoded. A numeric timestamp frame sets
    /// FrameHexText and RxTimeText, a text timestamp frame RxTimeText alone.
    void takeFrame(const FrameValue& frame) override { put(frame); }
    /// The same, telling what became of a frame of beacon length (NotBeacon for any other).
    DecodeOutcome put(const FrameValue& frame);

private:
    void setReceptionTime(const ReceptionTime& time);

    CoreContext m_core;
    FrameLogLines m_lines;
    std::string m_line;
    /// The text last made for a numeric timestamp, which the frames after it share.
    std::optional<std::uint64_t> m_madeCount;
    std::string m_madeText;
};

}  // namespace zephyra
