// The lines of a SatNOGS CSV export: one frame per line as "time|HEX" (newer exports add
// "||observer"), read from the last line to the first in pieces of a file or of a text, adjacent
// duplicates dropped; the form of an export line; each line's frame as a frame value.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/frame.h"
#include "core/telemetry_state.h"

namespace zephyra {

/// The line end of an export; one that holds none is read as the open command's rewrite of its
/// LFs would leave it.
inline constexpr std::string_view kCrLf = "\r\n";

/// How much of a file HasSatnogsExportForm reads.
inline constexpr std::size_t kExportFormPrefix = std::size_t{64} << 10;

/// Whether a line (without its line end) has the form of an export line: its 20th character
/// is "|", and from the 21st on come one or more hex digits, up to its end or up to a "|".
bool IsSatnogsExportLine(std::string_view line);

/// Whether the file at `path` has the form of an export: one of the lines of its first
/// kExportFormPrefix bytes is an export line. Lines end in LF or CR LF; a line that the end
/// of that part cuts off does not count. False for a file that cannot be read.
bool HasSatnogsExportForm(const std::string& path);

/// Where the bytes of an export come from: a text in memory, or a file read piece by piece.
class ExportBytes {
public:
    virtual ~ExportBytes() = default;
    virtual std::uint64_t size() const = 0;
    /// The `length` bytes from `offset` (which lie inside the export), valid until `scratch`
    /// is used again. The empty view after a failed read; failed() then says why.
    virtual std::string_view read(std::uint64_t offset, std::size_t length,
                                  std::string& scratch) = 0;
    /// Why a read failed; empty while none has.
    const std::string& failure() const { return m_failure; }

protected:
    std::string m_failure;
};

/// An export held in memory; reads cost no copy.
class ExportText : public ExportBytes {
public:
    explicit ExportText(std::string_view text) : m_text(text) {}
    std::uint64_t size() const override { return m_text.size(); }
    std::string_view read(std::uint64_t offset, std::size_t length, std::string&) override {
        return m_text.substr(static_cast<std::size_t>(offset), length);
    }

private:
    std::string_view m_text;
};

/// An export file read with pread, so that it can be walked from its end.
class ExportFile : public ExportBytes {
public:
    ExportFile(int fd, std::uint64_t size) : m_fd(fd), m_size(size) {}
    std::uint64_t size() const override { return m_size; }
    std::string_view read(std::uint64_t offset, std::size_t length, std::string& scratch) override;

private:
    int m_fd;
    std::uint64_t m_size;
};

/// Walks the lines of an export from the last to the first, each run of equal neighbouring
/// lines (exact comparison) taken once. Lines end at `lineEnd` ("\r\n", or "\n" for an export
/// decoded as if its LFs were CR LF); the empty piece after a final line end is no line, a last
/// line without one is. At most about `pieceSize` bytes of the export are held at a time: a
/// longer line is read and compared in pieces, and of each line only its time and the first
/// 512 characters of its hex text are kept, with the hex text's length.
class SatnogsLineWalker {
public:
    SatnogsLineWalker(ExportBytes& bytes, std::string_view lineEnd, std::size_t pieceSize);

    /// Moves to the next line towards the start; false when there is none (or a read failed).
    bool next();

    /// The current line's first 19 characters (all of it, if shorter).
    std::string_view time() const { return m_time; }
    /// Its hex text: from character 21 up to the first "|" after it, or to its end; only the
    /// first 512 characters of a line too long to hold.
    std::string_view hexHead() const { return m_hexHead; }
    /// The length of the whole hex text.
    std::uint64_t hexLength() const { return m_hexLength; }
    /// Lines read so far, duplicates included.
    std::uint64_t linesRead() const { return m_linesRead; }

private:
    std::uint64_t separatorBefore(std::uint64_t end);
    std::optional<std::string_view> buffered(std::uint64_t offset, std::uint64_t length) const;
    bool sameAsPrevious(std::uint64_t start, std::uint64_t length);
    bool readFacts(std::uint64_t start, std::uint64_t length);

    ExportBytes& m_bytes;
    std::string m_lineEnd;
    std::size_t m_pieceSize;
    std::string m_buffer;
    std::string_view m_view;  ///< export bytes [m_viewStart, m_viewStart + size)
    std::uint64_t m_viewStart = 0;
    std::string m_scratch;
    std::string m_scratch2;
    bool m_done = false;
    std::uint64_t m_end = 0;  ///< where the next line (towards the start) ends
    std::uint64_t m_linesRead = 0;
    bool m_hasPrevious = false;
    std::uint64_t m_previousStart = 0;
    std::uint64_t m_previousLength = 0;
    std::string m_previous;  ///< the previous line, when it was short enough to keep
    bool m_previousKept = false;
    std::string_view m_time;     ///< in view, or in m_timeCopy
    std::string_view m_hexHead;  ///< in view, or in m_hexCopy
    std::string m_timeCopy;
    std::string m_hexCopy;
    std::uint64_t m_hexLength = 0;
};

/// Turns the lines of an export into frame values: the hex text becomes the frame's bytes, which
/// lie in the frame buffer from index 1 on, behind the place of a KISS frame's command byte; the
/// line's first 19 characters are its reception time.
class SatnogsFrameMaker {
public:
    explicit SatnogsFrameMaker(FrameSink& sink) : m_sink(sink) {}
    /// One line: its time and its hex text (or at least the first 512 characters of it), of
    /// `hexLength` characters in all.
    void takeLine(std::string_view time, std::string_view hex, std::uint64_t hexLength);

private:
    FrameSink& m_sink;
    std::array<std::uint8_t, kFrameBufferSize - 1> m_bytes{};
};

/// The line end an export is decoded with: CR LF when it holds one, else LF, which decodes it
/// as the open command's rewrite would. No value when it cannot be read (`failure` says why).
std::optional<std::string> ExportLineEnd(ExportBytes& bytes, std::size_t pieceSize,
                                         std::string& failure);

/// Reads the regular file at `path` as an export without changing it, in pieces of about
/// `pieceSize` bytes from its end, and hands the frame of every line to `sink`; `time` receives
/// the reception time of the last line handled. `afterLine(lines read)` runs after every 1024th
/// line; when it gives false, reading stops there. Gives the empty text when the file was read
/// whole (or reading was stopped), else why not.
std::string ReadSatnogsFile(const std::string& path, FrameSink& sink, HeldReceptionTime& time,
                            std::size_t pieceSize,
                            const std::function<bool(std::uint64_t)>& afterLine = {});

}  // namespace zephyra
