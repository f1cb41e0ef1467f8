// The KISS log import: one pass over the log's bytes, frame by frame, in pieces of any size.
#include "sources/kiss_import.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <system_error>

#include "core/frame_log.h"
#include "core/window_store.h"
#include "files/file_io.h"

namespace zephyra {

namespace {

constexpr std::uint64_t kHighestBit = std::uint64_t{1} << 63;
constexpr char kFend = static_cast<char>(kiss::FEND);

const char* findByte(const char* from, const char* end, char byte) {
    return static_cast<const char*>(std::memchr(from, byte, static_cast<std::size_t>(end - from)));
}

std::span<const std::uint8_t> asBytes(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace

KissFrameWalker::KissFrameWalker(FrameSink& sink, const ReceptionTime& start)
    : m_sink(sink), m_time(start) {}

void KissFrameWalker::feed(std::string_view bytes) {
    const char* p = bytes.data();
    const char* const end = p + bytes.size();
    if (!m_seenFend) {
        // Bytes before the first FEND belong to no frame.
        const char* first = findByte(p, end, kFend);
        if (first == nullptr) {
            return;
        }
        m_seenFend = true;
        p = first + 1;
    }
    const auto take = [this](std::string_view run) { takeRun(run); };
    while (p < end) {
        const char* close = findByte(p, end, kFend);
        if (close == nullptr) {
            // The frame goes on in the next piece, which this one's bytes do not outlive.
            m_unescaper.feed({p, static_cast<std::size_t>(end - p)}, take);
            keepFirstRun();
            return;
        }
        m_unescaper.feed({p, static_cast<std::size_t>(close - p)}, take);
        m_unescaper.finish(take);
        // Two FENDs side by side enclose an empty frame, which carries nothing.
        if (m_length > 0) {
            finishFrame();
        }
        m_length = 0;
        m_firstRun = {};
        m_scanner.reset();
        p = close + 1;
    }
}

void KissFrameWalker::keepFirstRun() {
    if (!m_firstRun.empty()) {
        std::memcpy(m_head.data(), m_firstRun.data(), std::min(m_firstRun.size(), m_head.size()));
        m_firstRun = {};
    }
}

std::string_view KissFrameWalker::headBytes() const {
    const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(m_length, m_head.size()));
    return m_firstRun.empty()
               ? std::string_view(reinterpret_cast<const char*>(m_head.data()), count)
               : m_firstRun.substr(0, count);
}

void KissFrameWalker::takeRun(std::string_view run) {
    const std::uint64_t before = m_length;
    m_length += run.size();
    if (before == 0) {
        // Most frames arrive in one run and are used where they lie.
        m_timestamp = static_cast<std::uint8_t>(run.front()) == kiss::kTimestampCommand;
        m_firstRun = run;
    } else {
        keepFirstRun();
        if (before < m_head.size()) {
            const std::size_t count = std::min<std::size_t>(run.size(), m_head.size() - before);
            std::memcpy(m_head.data() + before, run.data(), count);
        }
    }
    if (m_timestamp) {
        m_scanner.feed(run);
        return;
    }
    if (m_length <= m_head.size()) {
        return;
    }
    // A frame longer than the head: its hex text is kept from here on, as far as the frame log
    // shows it.
    if (before == 0) {
        m_hex.clear();
        run.remove_prefix(1);
    } else if (before <= m_head.size()) {
        m_hex.clear();
        AppendFrameHex(m_hex, std::span<const std::uint8_t>(m_head).subspan(
                                  1, static_cast<std::size_t>(before) - 1));
    }
    AppendFrameHex(m_hex, asBytes(run));
}

void KissFrameWalker::finishFrame() {
    FrameValue frame;
    frame.length = m_length;
    const std::string_view head = headBytes();
    frame.bytes = asBytes(head);
    if (!m_timestamp) {
        frame.kind = FrameKind::Data;
        if (m_length > m_head.size()) {
            frame.hexText = m_hex;
            frame.hexLength = 2 * (m_length - 1);
        }
    } else if (m_length == kiss::kNumericTimestampLength) {
        frame.kind = FrameKind::NumericTimestamp;
        const std::uint64_t count = kiss::NumericTimestampMilliseconds(head);
        // A count with its highest bit set lies hundreds of millions of years ahead, and read as
        // a signed number it would pass for a time shortly before 1970. Neither is a reception
        // time, so the one in force stays.
        if ((count & kHighestBit) == 0) {
            ReceptionTime time;
            time.count = count;
            if (UnixSecondsToDate(static_cast<double>(count) / 1000.0)) {
                time.instant = static_cast<std::int64_t>(count);
            }
            m_time.set(time);
        }
    } else {
        frame.kind = FrameKind::TextTimestamp;
        if (const auto text = m_scanner.time()) {
            m_time.set({*text, std::nullopt, std::nullopt});
        }
    }
    frame.time = m_time.view();
    m_sink.takeFrame(frame);
}

void ImportKissBytes(const CoreContext& core, std::string_view bytes) {
    // What follows the last FEND is no frame.
    const std::size_t last = bytes.rfind(kFend);
    if (last == std::string_view::npos) {
        return;
    }
    WindowStore store(core, FrameLogLines::Length);
    KissFrameWalker walker(store, {core.state.RxTimeText, std::nullopt, std::nullopt});
    walker.feed(bytes.substr(0, last + 1));
}

std::string ReadKissFile(const std::string& path, FrameSink& sink, HeldReceptionTime& time,
                         std::size_t pieceSize,
                         const std::function<bool(std::uint64_t)>& afterPiece) {
    std::string reason;
    const FileDescriptor fd = OpenRegularFile(path, reason);
    if (!fd.valid()) {
        return reason;
    }
    // A small file needs no more than its size (and one byte to see its end).
    struct stat info {};
    ::fstat(fd.get(), &info);
    pieceSize =
        std::clamp<std::size_t>(static_cast<std::size_t>(std::max<off_t>(info.st_size, 0)) + 1, 1,
                                std::max<std::size_t>(pieceSize, 1));
    const std::unique_ptr<char[]> buffer(new char[pieceSize]);
    KissFrameWalker walker(sink, time.view());
    std::uint64_t total = 0;
    for (;;) {
        const ReadResult read = ReadSome(fd.get(), {buffer.get(), pieceSize});
        if (read.error != 0) {
            reason = std::generic_category().message(read.error);
            break;
        }
        if (read.size == 0) {
            break;
        }
        walker.feed({buffer.get(), read.size});
        total += read.size;
        if (afterPiece && !afterPiece(total)) {
            break;
        }
    }
    time.set(walker.time());
    return reason;
}

std::string StreamKissFile(const CoreContext& core, const std::string& path,
                           std::size_t pieceSize) {
    WindowStore store(core, FrameLogLines::Length);
    HeldReceptionTime time({core.state.RxTimeText, std::nullopt, std::nullopt});
    return ReadKissFile(path, store, time, pieceSize);
}

void ImportKissFile(const SourceContext& sources, const std::string& path) {
    // Read in pieces, so that a large log never has to fit in memory whole.
    constexpr std::size_t kPieceBytes = std::size_t{1} << 20;
    StreamKissFile(sources.core(), path, kPieceBytes);
    RefreshAfterImport(sources.window);
}

}  // namespace zephyra
