// What the live link's forwarding asks of every sender that empties the outbox through a cursor
// of its own: SiDS, MQTT, InfluxDB.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace zephyra {

/// How one target is doing, for the link tooltip. Counts are since the sender was made.
struct ForwardTargetCounts {
    std::string label;            ///< the target as it is shown: never a secret
    std::uint64_t forwarded = 0;  ///< entries (SiDS) or beacons (MQTT, InfluxDB) the target took
    std::uint64_t waiting = 0;    ///< entries in the outbox this target has not yet taken
    std::uint64_t rejected = 0;   ///< refused by the server and put in the rejected log
    std::uint64_t dropped = 0;    ///< dropped from the outbox before this target took them
    std::string lastAnswer;       ///< "201 Created", "connection refused", ...; empty before one
    std::optional<std::int64_t> lastAnswerAt;  ///< when, in milliseconds since 1970 UTC
    /// The wait before the planned next attempt, while one is planned after a failure.
    std::optional<std::chrono::milliseconds> retryWait;
};

/// The tooltip line of one target: "<kind> <label>: 12 <taken>, 0 waiting, 0 rejected,
/// 0 dropped; last answer 201 Created at 2026-12-13 10:21:33 UTC", and "; next attempt within
/// 5 s" while a retry is planned.
std::string TargetToolTipLine(std::string_view kind, std::string_view taken,
                              const ForwardTargetCounts& counts);

class OutboxSender {
public:
    virtual ~OutboxSender() = default;

    /// Where the sender's texts for the status line go: a refused entry (once each), dropped
    /// entries, a target not reached and reached again, settings it cannot use. Never a secret.
    void setStatusCallback(std::function<void(std::string_view)> callback) {
        m_status = std::move(callback);
    }
    /// Called whenever the counts or the tooltip lines change.
    void setChangeCallback(std::function<void()> callback) { m_changed = std::move(callback); }

    /// Reports what cannot be used, then starts sending what waits in the outbox.
    virtual void start() = 0;
    /// Entries were appended to the outbox: sends them when nothing holds the sender back.
    virtual void wake() = 0;
    /// The tooltip lines, one per target: what was sent, what waits, the last answer. Never a
    /// secret.
    virtual std::string toolTipText() const = 0;
    /// True when nothing is in flight, no retry is planned and nothing waits.
    virtual bool isIdle() const = 0;

protected:
    OutboxSender() = default;

    void report(std::string_view text) const {
        if (m_status) {
            m_status(text);
        }
    }
    void changed() const {
        if (m_changed) {
            m_changed();
        }
    }

private:
    std::function<void(std::string_view)> m_status;
    std::function<void()> m_changed;
};

}  // namespace zephyra
