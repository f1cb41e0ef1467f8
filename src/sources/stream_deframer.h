// The stream deframer: cuts complete FEND-delimited frames out of a byte stream that arrives
// in arbitrary pieces, keeping the unfinished tail for the next arrival.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "sources/kiss_format.h"

namespace zephyra::kiss {

/// A resumable deframer for a byte stream: feed it arrivals as they come, and it hands out
/// every complete FEND-delimited frame exactly as it came over the wire, FENDs and escapes
/// included. Bytes after the last FEND wait for the next arrival. A run of more than
/// `maxPending` bytes without a FEND is discarded.
class StreamDeframer {
public:
    explicit StreamDeframer(std::size_t maxPending = 64 * 1024) : m_maxPending(maxPending) {}

    /// Appends `bytes` and returns the frames they complete, each from its opening FEND to its
    /// closing FEND.
    std::vector<std::string> feed(std::string_view bytes);
    void clear();
    std::size_t pendingBytes() const { return m_pending.size(); }
    /// Bytes thrown away because no FEND came in time.
    std::uint64_t discardedBytes() const { return m_discarded; }

private:
    std::string m_pending;
    std::size_t m_maxPending;
    std::uint64_t m_discarded = 0;
};

}  // namespace zephyra::kiss
