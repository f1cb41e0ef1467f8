// The outbox's rejected log: one line for each entry a target refused, with the target's
// answer, kept to a bounded size in two parts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace zephyra {

inline constexpr std::string_view kRejectedLogName = "rejected.log";
/// The rejected log's previous part, replaced when the log is full again.
inline constexpr std::string_view kRejectedOldLogName = "rejected.old.log";

/// An entry a target refused, with the target's answer, for the rejected log.
struct RejectedEntry {
    std::string_view target;           ///< how the target is shown (no secrets)
    std::string_view answer;           ///< the status of the answer, for example "400 Bad Request"
    std::string_view body;             ///< what the target said beside it
    std::int64_t utcMilliseconds = 0;  ///< when, in milliseconds since 1970 UTC
};

/// The most characters of a target's answer that a line of the rejected log keeps.
inline constexpr std::size_t kRejectedBodyLimit = 200;

/// The rejected log in the outbox folder. Each line holds, separated by tabs: the time (UTC,
/// ISO 8601 with milliseconds), the target, the status of the answer, up to kRejectedBodyLimit
/// printable characters of the answer's body (control characters as spaces, other characters
/// beyond ASCII as "?") and the frame of the entry as upper-case hex: the beacon's frame for a
/// queued beacon (queued_beacon.h), the entry's own bytes for any other. A line that would take
/// the log beyond `maxBytes` first moves it to kRejectedOldLogName.
class RejectedLog {
public:
    /// The log in `folder`, open as `folderFd` (kept open by the caller).
    RejectedLog(const std::string& folder, int folderFd, std::uint64_t maxBytes);

    const std::string& path() const { return m_path; }

    /// Appends the line of the refused entry `entry` and syncs it. Gives the empty text, or
    /// why the line could not be written.
    std::string append(std::string_view entry, const RejectedEntry& answer);

private:
    std::string m_path;
    int m_folderFd;
    std::uint64_t m_maxBytes;
};

}  // namespace zephyra
