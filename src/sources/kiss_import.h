// Reading a KISS log file: every frame between FENDs is unescaped, timestamp frames set the
// reception time, data frames are logged and beacons handed to the decoder.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/decoder.h"
#include "sources/source_window.h"

namespace zephyra {

/// Walks the frames of a KISS log fed in pieces of any size, in file order: timestamp frames
/// set RxTimeText, data frames go to FrameBuffer (and, without a record sink, to FrameHexText
/// and two FrameLog lines), and 44-byte frames to DecodeBeacon. The pieces' sizes never change
/// the outcome. A frame that lies inside one piece is handled as it lies there; one that spans
/// pieces is unescaped as it arrives and never held whole: only its first 256 bytes, its length
/// and a text timestamp's 27 characters are kept (and, when there is a frame log, its hex text
/// up to kFrameHexTextLimit). FrameHexText holds at most that much of any frame, with the
/// frame's length noted behind a hex text that was cut.
/// A frame that no FEND closes is ignored, as are the bytes before the first FEND.
class KissFrameWalker {
public:
    explicit KissFrameWalker(const CoreContext& core);

    /// The next bytes of the log.
    void feed(std::string_view bytes);

private:
    void handlePiece(std::string_view piece);
    template <typename FillHex>
    void handleDataFrame(std::string_view head, std::size_t length, FillHex&& fillHex);
    void handleNumericTimestamp(std::string_view frame);

    // A frame that spans pieces, taken byte run by byte run.
    void startStreamed();
    void stream(std::string_view escaped);
    void emitRun(std::string_view run);
    void emitByte(char byte) { emitRun(std::string_view(&byte, 1)); }
    void searchTimestamp(std::string_view run);
    void finishStreamed();

    const CoreContext& m_core;
    bool m_logging;  ///< no record sink: the frame log and FrameHexText are kept
    bool m_seenFend = false;
    std::string m_unescaped;
    std::string m_line;

    // The frame under way across pieces.
    bool m_open = false;
    bool m_pendingEscape = false;
    std::size_t m_length = 0;
    std::array<char, kFrameBufferSize> m_head{};
    std::string m_hex;
    bool m_searching = false;  ///< a command-9 frame whose first "UTC" is still ahead
    std::optional<std::string> m_textTime;
    std::array<char, 27> m_recent{};  ///< the last 27 bytes, by index modulo 27
};

/// Walks the frames of a KISS log held in `bytes` (a KissFrameWalker fed one piece).
/// A numeric timestamp whose highest bit is set leaves RxTimeText unchanged.
void ImportKissBytes(const CoreContext& core, std::string_view bytes);

/// Reads the file at `path` in pieces (an unreadable file counts as empty), imports its frames
/// and refreshes the window.
void ImportKissFile(const SourceContext& sources, const std::string& path);

/// Reads the regular file at `path` in pieces of `pieceSize` bytes into one walker, running
/// `afterPiece(bytes read so far)` after each. Gives the empty text when the file was read
/// whole, else why not (the system's words, kCannotBeRead for what is not a regular file).
std::string StreamKissFile(const CoreContext& core, const std::string& path, std::size_t pieceSize,
                           const std::function<void(std::uint64_t)>& afterPiece = {});

}  // namespace zephyra
