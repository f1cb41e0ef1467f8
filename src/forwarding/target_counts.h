// How one target of the outbox is doing, for the link's tooltip: what was sent, what waits, the
// last answer and the next attempt. Shared by the senders so that their lines read alike.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zephyra {

/// How one target is doing. Counts are since the sender was made.
struct ForwardTargetCounts {
    std::string label;  ///< the target as texts show it: no user, password, token or query
    std::uint64_t forwarded = 0;
    std::uint64_t waiting = 0;    ///< entries in the outbox this target has not yet taken
    std::uint64_t rejected = 0;   ///< refused by the target and put in the rejected log
    std::uint64_t dropped = 0;    ///< dropped from the outbox before this target took them
    std::uint64_t damaged = 0;    ///< lost to damage on disk before this target took them
    std::uint64_t notQueued = 0;  ///< meant for this target but never got into the outbox
    std::string lastAnswer;       ///< "201 Created", "connection refused", ...; empty before one
    std::optional<std::int64_t> lastAnswerAt;  ///< when, in milliseconds since 1970 UTC
    /// The wait before the planned next attempt, while one is planned after a failure.
    std::optional<std::chrono::milliseconds> retryWait;
};

/// The tooltip line of a target: "<kind> <label>: 12 <sentWord>, 0 waiting, 0 rejected,
/// 0 dropped; last answer 201 Created at 2026-12-13 10:21:33 UTC; next attempt within 5 s",
/// the last two parts only when there is an answer and a planned attempt. Entries lost to damage
/// and beacons not queued follow the dropped ones when there are any ("0 dropped, 3 damaged,
/// 120 not queued").
std::string TargetCountsLine(std::string_view kind, const ForwardTargetCounts& counts,
                             std::string_view sentWord);

}  // namespace zephyra
