// Reading a KISS log file: the frames between FENDs are unescaped and handed out as frame
// values, each with the reception time that the timestamp frames before it set.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "core/decoder.h"
#include "core/frame.h"
#include "sources/kiss_format.h"
#include "sources/source_window.h"

namespace zephyra {

/// Walks the frames of a KISS log fed in pieces of any size, in file order, and hands each to
/// a frame sink: data frames with the reception time in force, timestamp frames with the time
/// they leave in force (a numeric one whose highest bit is set, and a text one without its
/// "UTC" in place, leave the time as it was). The pieces' sizes never change the outcome.
/// A frame is unescaped as it arrives and never held whole: its first 256 bytes, its length
/// and, once it is longer, its hex text up to kFrameHexTextLimit are kept. A frame that no FEND
/// closes is ignored, as are the bytes before the first FEND.
class KissFrameWalker {
public:
    /// `start`: the reception time in force before the log's first timestamp frame.
    explicit KissFrameWalker(FrameSink& sink, const ReceptionTime& start = {});

    /// The next bytes of the log.
    void feed(std::string_view bytes);
    /// The reception time in force after the frames so far.
    ReceptionTime time() const { return m_time.view(); }

private:
    void takeRun(std::string_view run);
    /// Copies the frame's first run into the head, before the bytes it lies in go away.
    void keepFirstRun();
    /// The frame's first 256 bytes (all of a shorter one).
    std::string_view headBytes() const;
    void finishFrame();

    FrameSink& m_sink;
    HeldReceptionTime m_time;
    bool m_seenFend = false;
    kiss::Unescaper m_unescaper;
    kiss::TextTimestampScanner m_scanner;

    // The frame under way.
    std::uint64_t m_length = 0;
    bool m_timestamp = false;     ///< its command byte is 9
    std::string_view m_firstRun;  ///< its only run so far, where it lies, while one of the piece
    std::array<std::uint8_t, kFrameBufferSize> m_head{};
    std::string m_hex;  ///< the payload's hex text, kept once the frame outgrows m_head
};

/// Walks the frames of a KISS log held in `bytes` into the window's store, from the
/// RxTimeText in force.
void ImportKissBytes(const CoreContext& core, std::string_view bytes);

/// Reads the regular file at `path` in pieces of `pieceSize` bytes through one walker into
/// `sink`, starting from `time` and leaving in it the reception time in force at the end.
/// `afterPiece(bytes read so far)` runs after each piece; when it gives false, reading stops
/// there. Gives the empty text when the file was read whole (or reading was stopped), else why
/// not (the system's words, kCannotBeRead for what is not a regular file).
std::string ReadKissFile(const std::string& path, FrameSink& sink, HeldReceptionTime& time,
                         std::size_t pieceSize,
                         const std::function<bool(std::uint64_t)>& afterPiece = {});

/// Reads the file at `path` in pieces of `pieceSize` bytes into the window's store, from the
/// RxTimeText in force; gives what ReadKissFile gives.
std::string StreamKissFile(const CoreContext& core, const std::string& path, std::size_t pieceSize);

/// Reads the file at `path` in pieces (an unreadable file counts as empty) into the window's
/// store and refreshes the window.
void ImportKissFile(const SourceContext& sources, const std::string& path);

}  // namespace zephyra
