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
[[gnu::always_inline]] inline double AssembleInteger(std::span<const std::uint8_t> run,
                                                     std::int32_t start, std::int32_t& end,
                                                     std::int16_t unsignedFlag,
                                                     MessagePort& messages) {
    const auto last = static_cast<std::int32_t>(run.size());
    if (end <= 0) {
        end = last;
    }
    if (end < start || start < 0) {
        messages.showMessage("Start record can not be greater then End record...!");
        return -1;
    }
    if (start < 1 || end > last) {
        return 0;
    }
    if (end - start < 6) {
        // Up to six bytes every partial sum is a whole number far inside the range in which a
        // double is exact, so whole numbers give the same result in fewer steps.
        std::int64_t sum = run[static_cast<std::size_t>(start - 1)];
        std::int64_t scale = 1;
        for (std::int32_t i = start + 1; i <= end; ++i) {
            scale *= 256;
            const int byte = run[static_cast<std::size_t>(i - 1)];
            sum += (i == end && byte >= 128 && unsignedFlag == 0 ? byte - 256 : byte) * scale;
        }
        return static_cast<double>(sum);
    }
    double result = run[static_cast<std::size_t>(start - 1)];
    double weight = 1;
    for (std::int32_t i = start + 1; i <= end; ++i) {
        weight *= 256;
        const int byte = run[static_cast<std::size_t>(i - 1)];
        if (i == end && byte >= 128 && unsignedFlag == 0) {
            result += (byte - 256) * weight;
        } else {
            result += byte * weight;
        }
    }
    return result;
}

/// Bytes as they lie at frame-buffer indices: the frame buffer itself, or the bytes of a frame
/// that a source places there from index `first` on.
struct FrameBufferView {
    FrameBufferView(const FrameBufferBytes& buffer) : bytes(buffer) {}  // NOLINT: a view of it
    FrameBufferView(std::span<const std::uint8_t> frameBytes, std::size_t firstIndex)
        : bytes(frameBytes), first(firstIndex) {}

    std::span<const std::uint8_t> bytes;
    std::size_t first = 0;  ///< the frame-buffer index of bytes[0]
};

namespace detail {

/// A message port for the readers, whose stretches are always well formed.
class NoMessages final : public MessagePort {
public:
    void showMessage(std::string_view) override {}
};

/// Throws std::out_of_range for a field that does not lie inside the view.
[[noreturn]] void ThrowFieldOutside();

/// The field of `Width` bytes at `offset`, copied in reverse into a run of its own and
/// assembled. Always inlined, so that a decoder reading many fields at fixed offsets pays for
/// a few instructions each.
template <int Width>
[[gnu::always_inline]] inline double ReadBigEndian(FrameBufferView buffer, std::int16_t offset,
                                                   std::int16_t flag) {
    if (offset < 0 || static_cast<std::size_t>(offset) < buffer.first ||
        static_cast<std::size_t>(offset) - buffer.first + Width > buffer.bytes.size()) {
        ThrowFieldOutside();
    }
    const std::uint8_t* const field = buffer.bytes.data() + (offset - buffer.first);
    std::uint8_t run[Width];
    for (int k = 0; k < Width; ++k) {
        run[Width - 1 - k] = field[k];
    }
    std::int32_t end = Width;
    NoMessages none;
    return AssembleInteger(run, 1, end, flag, none);
}

}  // namespace detail

/// Big-endian fields at frame-buffer indices; `offset` is the index of the most significant
/// byte. Throws std::out_of_range when the field does not lie inside the view.
[[gnu::always_inline]] inline double ReadU32BE(FrameBufferView buffer, std::int16_t offset) {
    return detail::ReadBigEndian<4>(buffer, offset, -1);
}
[[gnu::always_inline]] inline double ReadU16BE(FrameBufferView buffer, std::int16_t offset) {
    return detail::ReadBigEndian<2>(buffer, offset, -1);
}
[[gnu::always_inline]] inline double ReadS16BE(FrameBufferView buffer, std::int16_t offset) {
    return detail::ReadBigEndian<2>(buffer, offset, 0);
}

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
