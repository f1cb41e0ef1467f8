// Byte-field readers over the frame buffer and the small hex and fraction helpers that the
// frame sources use.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "core/telemetry_state.h"
#include "core/window_port.h"

namespace zephyra {

/// Assembles the little-endian stretch start..end of `run`, whose first element has index 1.
/// An `end` of 0 or below becomes the run's last index, also in the caller's variable. A
/// stretch ending before its start (or a negative start) shows a message and gives -1; an index
/// outside the run gives 0. A zero `unsignedFlag` reads the stretch as two's complement.
double AssembleInteger(std::span<const std::uint8_t> run, std::int32_t start, std::int32_t& end,
                       std::int16_t unsignedFlag, MessagePort& messages);

/// Bytes as they lie at frame-buffer indices: the frame buffer itself, or the bytes of a frame
/// that a source places there from index `first` on.
struct FrameBufferView {
    FrameBufferView(const FrameBufferBytes& buffer) : bytes(buffer) {}  // NOLINT: a view of it
    FrameBufferView(std::span<const std::uint8_t> frameBytes, std::size_t firstIndex)
        : bytes(frameBytes), first(firstIndex) {}

    std::span<const std::uint8_t> bytes;
    std::size_t first = 0;  ///< the frame-buffer index of bytes[0]
};

/// Big-endian fields at frame-buffer indices; `offset` is the index of the most significant
/// byte. Throws std::out_of_range when the field does not lie inside the view.
double ReadU32BE(FrameBufferView buffer, std::int16_t offset);
double ReadU16BE(FrameBufferView buffer, std::int16_t offset);
double ReadS16BE(FrameBufferView buffer, std::int16_t offset);

/// Two upper-case hex digits.
std::string HexByte(std::uint8_t value);
/// Appends two upper-case hex digits per byte.
void AppendHex(std::string& out, std::span<const std::uint8_t> bytes);

/// The value of a hex text, with or without a "0X" or "&H" prefix: blanks skipped, digits taken
/// up to the first other character, 0 when there are none.
std::int32_t HexTextToLong(std::string_view text);

/// Writes the bytes of the first `count` hex pairs of `hex` to `out`, each pair read as
/// HexTextToLong reads it (an odd last digit is a byte of its own). `hex` holds at least
/// 2 * count - 1 characters.
void HexPairsToBytes(std::string_view hex, std::size_t count, std::uint8_t* out);

/// The first three decimal digits of the fraction of `seconds`, truncated, read from the
/// value's shortest decimal form (12.05 gives "050").
std::string FractionToMilliseconds(double seconds);

}  // namespace zephyra
