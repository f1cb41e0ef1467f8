// The stream deframer: cuts complete FEND-delimited frames out of a byte stream that arrives
// in arbitrary pieces, unescaping them with the format's one unescaper and keeping the
// unfinished tail for the next arrival.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "sources/kiss_format.h"

namespace zephyra::kiss {

/// One frame cut from the stream.
struct DeframedFrame {
    std::string wire;   ///< as it came over the wire, from its opening to its closing FEND
    std::string frame;  ///< its bytes between the FENDs, unescaped
};

/// A resumable deframer for a byte stream: feed it arrivals as they come, and it hands out
/// every complete FEND-delimited frame exactly as it came over the wire, FENDs and escapes
/// included, with its bytes unescaped as they arrived. Bytes after the last FEND wait for the
/// next arrival. A run of more than `maxPending` bytes without a FEND is discarded.
class StreamDeframer {
public:
    explicit StreamDeframer(std::size_t maxPending = 64 * 1024) : m_maxPending(maxPending) {}

    /// Appends `bytes` and returns the frames they complete.
    std::vector<DeframedFrame> feed(std::string_view bytes);
    void clear();
    std::size_t pendingBytes() const { return m_pending.size(); }
    /// Bytes thrown away because no FEND came in time.
    std::uint64_t discardedBytes() const { return m_discarded; }

private:
    /// Takes the next bytes of the frame under way.
    void collect(std::string_view run);
    /// Forgets the frame under way.
    void drop();

    std::string m_pending;  ///< the wire bytes of the frame under way, its opening FEND first
    Unescaper m_unescaper;
    std::string m_frame;  ///< the frame under way, unescaped so far
    std::size_t m_maxPending;
    std::uint64_t m_discarded = 0;
};

}  // namespace zephyra::kiss
