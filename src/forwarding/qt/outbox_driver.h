// The driver every outbox sender runs on: it owns the cursor, the back-off and its timer, the
// counts and the status texts; a target only formats and sends the entries it is handed.
#pragma once

#include <QTimer>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/clock.h"
#include "forwarding/outbox.h"
#include "forwarding/retry_policy.h"
#include "forwarding/target_counts.h"

namespace zephyra {

class OutboxDriver;
class OutboxSender;

/// How a target takes entries.
struct WritePace {
    /// The most entries in flight at once (a request's batch, or a window of messages).
    std::size_t entries = 1;
    /// The most bytes read for one write, beyond its first entry.
    std::size_t bytes = std::numeric_limits<std::size_t>::max();
    /// Whether a write may start while entries of the one before are in flight (a window of
    /// messages); else one request at a time.
    bool overlapping = false;
    /// While fewer than `entries` wait, how long they are gathered before a write; zero: none.
    std::chrono::milliseconds gather{0};
};

/// An entry the target refused for good.
struct Rejection {
    std::string answer;  ///< "400 Bad Request", for the rejected log and the counts
    std::string shown;   ///< the answer as the status line gives it, a reason of the server added
    std::string body;    ///< what the target said beside it, for the rejected log
};

/// A write or the connection failed: what the status line says of it.
struct RetryReport {
    /// After "<kind>: <label>": " not reached (connection refused)", " answered 503 ...".
    std::string text;
    /// The failure as it is told once: a new text is said only when the key changes, and a
    /// target that fails is said to be reached again once it answers.
    std::string key;
    std::optional<std::chrono::milliseconds> retryAfter;  ///< asked for by the server
    bool connectionLost = false;  ///< the target connects again after the wait
};

/// One target of the outbox: it connects, writes what it is handed and tells the driver, per
/// entry, what came of it. A target never touches the outbox, the back-off or the texts.
class OutboxTarget {
public:
    virtual ~OutboxTarget() = default;

    virtual WritePace pace() const = 0;
    /// Makes the connection, if the target has one. True when it is ready at once (HTTP);
    /// else the target calls OutboxDriver::connected() or retry() later.
    virtual bool connect() = 0;
    /// Formats and sends `entries`, oldest first, those after the entries already in flight.
    /// For each, sooner or later: OutboxDriver::sent(), passed() or rejected(), and settle() after
    /// an answer; or retry() for all that are in flight.
    virtual void write(std::vector<OutboxEntry> entries) = 0;

protected:
    OutboxTarget() = default;
    OutboxDriver& driver() const { return *m_driver; }

private:
    friend class OutboxDriver;
    OutboxDriver* m_driver = nullptr;
};

/// What the driver's texts are made of.
struct DriverTexts {
    std::string kind;           ///< "SiDS": the start of every status text and tooltip line
    std::string label;          ///< the target in status texts: no secret
    std::string noticePrefix;   ///< before each notice of the cursor: "SiDS <label>: "
    std::string rejectedEntry;  ///< "a frame": what "refused" names
    std::string sentWord;       ///< "forwarded": the tooltip's word for what was sent
};

/// Runs one target over the outbox through `cursor`: reads what waits, as the target's pace
/// allows, hands it to the target, moves the cursor over what was sent, refused or passed,
/// waits the back-off after a failure (never less, whatever Retry-After says) and tells the
/// status line each failure once and when the target is reached again.
class OutboxDriver {
public:
    /// `outbox`, `target`, `clock` and `sender` must outlive the driver. Without a cursor nothing
    /// is sent: the counts and the tooltip line stay.
    OutboxDriver(Outbox& outbox, std::optional<Outbox::CursorId> cursor, OutboxTarget& target,
                 const Clock& clock, RetryTimes retry, DriverTexts texts, std::string countsLabel,
                 const OutboxSender& sender);
    OutboxDriver(const OutboxDriver&) = delete;
    OutboxDriver& operator=(const OutboxDriver&) = delete;

    /// Tells what the outbox has to tell of the cursor, connects and sends what waits.
    void start();
    /// Entries were appended: sends them when nothing holds the target back.
    void wake();

    ForwardTargetCounts counts() const;
    std::string toolTipLine() const;
    /// True when nothing waits and no request is out or planned (for a window of messages:
    /// when nothing waits).
    bool isIdle() const;
    bool connected() const { return m_connected; }
    std::optional<Outbox::CursorId> cursor() const { return m_cursor; }
    std::int64_t now() const;

    // What the target reports.
    /// The target's last answer, for the tooltip: "201 Created", "PUBACK".
    void answered(std::string text);
    /// The connection is up.
    void connected(std::string answer);
    /// The entry `sequence` was taken by the target.
    void sent(std::uint64_t sequence);
    /// The entry `sequence` has nothing for the target: passed without a message.
    void passed(std::uint64_t sequence);
    /// The target refused `entry` for good: it goes to the rejected log.
    void rejected(const OutboxEntry& entry, Rejection rejection);
    /// An answer came: the reports before take effect, the back-off starts again and what
    /// comes next is sent.
    void settle();
    /// An answer came that took nothing, and the target changed how it sends (smaller
    /// batches): what was in flight is sent again at once.
    void resend();
    /// What was in flight is sent again after the back-off's wait.
    void retry(const RetryReport& report);

private:
    enum class State : std::uint8_t { Pending, Sent, Passed, Rejected };
    struct InFlight {
        std::uint64_t sequence = 0;
        State state = State::Pending;
    };

    void fill();
    /// Moves the cursor over the first entries that need nothing more; false when the outbox
    /// could not move it.
    bool settleInFlight();
    InFlight* find(std::uint64_t sequence);
    void forget();
    /// A target that answered again: the wait shown ends, and a failure told is over.
    void reached();
    void report(const std::string& text) const;
    void changed() const;

    Outbox& m_outbox;
    std::optional<Outbox::CursorId> m_cursor;
    OutboxTarget& m_target;
    const Clock& m_clock;
    DriverTexts m_texts;
    const OutboxSender& m_sender;
    Backoff m_backoff;
    QTimer m_retryTimer;
    QTimer m_gatherTimer;
    ForwardTargetCounts m_counts;
    std::string m_failureSaid;  ///< the key of the failure told, until reached again

    bool m_connected = false;
    bool m_writing = false;           ///< inside the target's write()
    bool m_filling = false;           ///< inside fill()
    bool m_writeDue = false;          ///< the gathering or a retry's wait is over: write what waits
    std::deque<InFlight> m_inFlight;  ///< by sequence, oldest first
    /// Refused entries in flight, with their answers, until the cursor reaches them.
    std::vector<std::pair<OutboxEntry, Rejection>> m_rejections;
    std::uint64_t m_nextSequence = 0;  ///< the first entry not yet handed to the target
};

}  // namespace zephyra
