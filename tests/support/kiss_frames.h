// Whole-frame forms of the KISS reader for tests, benchmarks and fuzz targets: the pieces
// between FENDs, a whole frame unescaped by the resumable unescaper, and the time the
// text-timestamp scanner finds in a whole frame.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "sources/kiss_format.h"

namespace zephyra::test {

/// Calls `onFrame(piece)` for every non-empty piece that stands between two FEND bytes, still
/// escaped, in order. Bytes before the first and after the last FEND belong to no frame.
template <typename OnFrame>
void ForEachFramedPiece(std::string_view bytes, OnFrame&& onFrame) {
    std::size_t open = bytes.find(static_cast<char>(kiss::FEND));
    while (open != std::string_view::npos) {
        const std::size_t close = bytes.find(static_cast<char>(kiss::FEND), open + 1);
        if (close == std::string_view::npos) {
            return;
        }
        if (close > open + 1) {
            onFrame(bytes.substr(open + 1, close - open - 1));
        }
        open = close;
    }
}

/// A whole frame unescaped.
inline std::string Unescape(std::string_view escaped) {
    std::string frame;
    const auto append = [&frame](std::string_view run) { frame += run; };
    kiss::Unescaper unescaper;
    unescaper.feed(escaped, append);
    unescaper.finish(append);
    return frame;
}

/// The time the scanner finds in a whole text timestamp frame (command byte first).
inline std::optional<std::string> FoundTextTimestamp(std::string_view frame) {
    kiss::TextTimestampScanner scanner;
    scanner.feed(frame);
    if (const auto time = scanner.time()) {
        return std::string(*time);
    }
    return std::nullopt;
}

}  // namespace zephyra::test
