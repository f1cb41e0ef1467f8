// The outbox's segment log: entries appended to numbered segment files, each framed by its
// length, its number and a CRC-32C, read back by position and found again behind damage.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "files/file_io.h"

namespace zephyra {

/// Segments are named by the sequence number of their first entry in 20 digits with this.
inline constexpr std::string_view kSegmentSuffix = ".queue";

/// The segment files of one outbox folder, oldest first; the last one takes new entries.
/// Entries are written at once and synced by sync(). When the log is opened, the last segment
/// is checked entry by entry, past damage inside it, and what follows its last whole entry is
/// cut off. Memory holds the list of segments, never the entries. Every failure gives the
/// reason as text; success gives the empty text.
class OutboxSegments {
public:
    /// The header in front of every entry: its length, its checksum and its number.
    static constexpr std::size_t kHeaderBytes = 16;
    /// No entry is ever longer: a longer length in a header is damage, not an entry.
    static constexpr std::uint64_t kMaxEntryBytes = std::uint64_t{16} * 1024 * 1024;

    struct Segment {
        std::uint64_t first = 0;  ///< the number of its first entry; also its name
        std::uint64_t bytes = 0;  ///< the bytes it holds (valid entries only)
    };

    /// Where an entry lies: the segment, by its first number, and the offset.
    struct Position {
        std::uint64_t segment = 0;
        std::uint64_t offset = 0;
    };

    struct EntryHeader {
        std::uint32_t length = 0;
        std::uint32_t checksum = 0;
        std::uint64_t sequence = 0;
    };

    /// The segment one reader has open, kept between reads.
    struct Reader {
        FileDescriptor file;
        std::uint64_t segment = 0;  ///< which segment `file` holds
    };

    /// The segments in `folder`, open as `folderFd` (kept open by the caller).
    OutboxSegments(std::string folder, int folderFd);

    /// Finds the segment files and measures every one but the last. Then openLast() opens the
    /// last one to append to.
    std::string scan();
    /// Checks the last segment found by scan(), past damage inside it, and cuts what follows
    /// its last whole entry off; begins the first segment when there is none.
    std::string openLast();

    /// A new, empty segment for the entries from nextSequence() on, after the entries appended
    /// so far were synced. Nothing to do when the last segment is still empty.
    std::string beginSegment();
    /// Writes `entry` behind the last entry of the last segment as entry nextSequence(). What
    /// was written of an entry that failed is cut off again.
    std::string append(std::string_view entry);
    /// Deletes the oldest segment (never the last one).
    void removeOldest();
    /// Makes every entry appended durable.
    std::string sync();

    /// The entry at `position`, checked against its header and `sequence`; its bytes in
    /// `bytes` when given. No value for a damaged or missing entry; `reason` says why only when
    /// the segment could not be opened.
    std::optional<EntryHeader> readEntry(Reader& reader, const Position& position,
                                         std::uint64_t sequence, std::string* bytes,
                                         std::string& reason) const;
    /// The number and place of the first whole entry behind damage at `offset` of segment
    /// `index`, where entry `sequence` was expected, read through `reader`, which readEntry()
    /// left on that segment; none when the rest of it is lost.
    std::optional<std::pair<std::uint64_t, Position>> findAfterDamage(const Reader& reader,
                                                                      std::size_t index,
                                                                      std::uint64_t offset,
                                                                      std::uint64_t sequence) const;

    /// The segment that holds `sequence`: the last one whose first number is not above it.
    std::size_t indexOf(std::uint64_t sequence) const;
    /// The segment whose first number is `first`; size() when there is none.
    std::size_t indexByFirst(std::uint64_t first) const;
    /// One past the last number that segment `index` holds.
    std::uint64_t end(std::size_t index) const;

    const Segment& operator[](std::size_t index) const { return m_segments[index]; }
    const Segment& front() const { return m_segments.front(); }
    const Segment& back() const { return m_segments.back(); }
    std::size_t size() const { return m_segments.size(); }
    std::string path(std::uint64_t first) const;

    /// The number the next appended entry gets.
    std::uint64_t nextSequence() const { return m_nextSequence; }
    /// Entries below this number are synced.
    std::uint64_t durableSequence() const { return m_durableSequence; }
    /// The bytes of all segments together.
    std::uint64_t totalBytes() const { return m_totalBytes; }
    /// The bytes behind the last whole entry that openLast() cut off.
    std::uint64_t tornBytesAtOpen() const { return m_tornBytesAtOpen; }

private:
    std::string m_folder;
    int m_folderFd;
    std::deque<Segment> m_segments;
    FileDescriptor m_active;  ///< the last segment, open for writing
    std::uint64_t m_nextSequence = 0;
    std::uint64_t m_durableSequence = 0;
    std::uint64_t m_totalBytes = 0;
    std::uint64_t m_tornBytesAtOpen = 0;
};

}  // namespace zephyra
