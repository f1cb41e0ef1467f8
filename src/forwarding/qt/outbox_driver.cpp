// The outbox driver: the entries in flight by sequence, the cursor moved over those that need
// nothing more, the retry and gathering timers, and the texts of failures and returns.
#include "forwarding/qt/outbox_driver.h"

#include <algorithm>
#include <utility>

#include "forwarding/qt/outbox_sender.h"

namespace zephyra {

OutboxDriver::OutboxDriver(Outbox& outbox, std::optional<Outbox::CursorId> cursor,
                           OutboxTarget& target, const Clock& clock, RetryTimes retry,
                           DriverTexts texts, std::string countsLabel, const OutboxSender& sender)
    : m_outbox(outbox),
      m_cursor(cursor),
      m_target(target),
      m_clock(clock),
      m_texts(std::move(texts)),
      m_sender(sender),
      m_backoff(retry) {
    // Hands the target this driver, so that its driver() reaches it; until this line that pointer
    // is null.
    m_target.m_driver = this;
    m_counts.label = std::move(countsLabel);
    m_retryTimer.setSingleShot(true);
    m_gatherTimer.setSingleShot(true);
    // The retry wait is over: a lost connection is made again, and the write is marked due so that
    // fill() does not also wait out a gathering delay.
    QObject::connect(&m_retryTimer, &QTimer::timeout, [this] {
        if (!m_connected) {
            m_connected = m_target.connect();
        }
        m_writeDue = true;
        fill();
    });
    // Gathering time is over: m_writeDue lets the next pass write even though fewer than a
    // window's entries wait.
    QObject::connect(&m_gatherTimer, &QTimer::timeout, [this] {
        m_writeDue = true;
        fill();
    });
}

void OutboxDriver::start() {
    // Without a cursor nothing is ever read, connected or sent; counts() and isIdle() still
    // answer.
    if (!m_cursor) {
        return;
    }
    for (const std::string& notice : m_outbox.takeNotices(*m_cursor)) {
        report(m_texts.noticePrefix + notice);
    }
    // An HTTP target returns true here; a target with a connection returns false and later calls
    // connected() or retry(), both of which lead back to fill().
    if (!m_connected) {
        m_connected = m_target.connect();
    }
    fill();
}

void OutboxDriver::wake() {
    fill();
}

std::int64_t OutboxDriver::now() const {
    return UtcMilliseconds(m_clock);
}

void OutboxDriver::fill() {
    // The target may report sent(), passed() or settle() from inside write(), and settle() calls
    // fill(); these guards make such nested calls return, and the outer loop settles and goes on
    // instead.
    if (m_filling || m_writing) {
        return;
    }
    m_filling = true;
    while (m_cursor && m_connected && !m_retryTimer.isActive()) {
        const WritePace pace = m_target.pace();
        // A one-request-at-a-time target waits for its answer while anything is in flight.
        if (!pace.overlapping && !m_inFlight.empty()) {
            break;
        }
        const std::size_t window = std::max<std::size_t>(pace.entries, 1);
        // Example: window 256 with 200 in flight gives room 56; with nextSequence 1000,
        // m_nextSequence 900 and cursor next 800, from is 900, unread 100 and wanted 56.
        const std::size_t room = window - std::min(window, m_inFlight.size());
        const std::uint64_t end = m_outbox.nextSequence();
        const std::uint64_t from = std::max(m_nextSequence, m_outbox.counts(*m_cursor).next);
        const std::uint64_t unread = end - std::min(from, end);
        const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(room, unread));
        // Reading starts at the cursor, before the entries in flight: read only when at least
        // as many new entries come as are read again, so that each entry is read at most twice.
        // The answers that shrink the window call again.
        if (wanted == 0) {
            m_gatherTimer.stop();
            m_writeDue = false;
            break;
        }
        // Example: 200 in flight and only 56 new entries would mean reading 256 to gain 56, so the
        // loop waits until answers shrink the window.
        if (wanted < m_inFlight.size()) {
            break;
        }
        // Gathers only when the target asks for it, no write is due and less than a window waits;
        // a running timer is not restarted by later wakes, so the first waiting entry bounds the
        // delay.
        if (pace.gather.count() > 0 && !m_writeDue && unread < window) {
            if (!m_gatherTimer.isActive()) {
                m_gatherTimer.start(pace.gather);
            }
            break;
        }
        m_gatherTimer.stop();
        m_writeDue = false;

        std::vector<OutboxEntry> entries =
            m_outbox.read(*m_cursor, m_inFlight.size() + room, pace.bytes);
        for (const std::string& notice : m_outbox.takeNotices(*m_cursor)) {
            report(m_texts.noticePrefix + notice);
        }
        // Keeps only entries not yet handed to the target; with m_nextSequence at 0 nothing is
        // dropped.
        std::erase_if(entries,
                      [this](const OutboxEntry& entry) { return entry.sequence < m_nextSequence; });
        if (entries.empty()) {
            break;
        }
        for (const OutboxEntry& entry : entries) {
            m_inFlight.push_back({entry.sequence, State::Pending});
        }
        // Entries are pushed in rising sequence, which keeps m_inFlight sorted for find().
        m_nextSequence = entries.back().sequence + 1;
        m_writing = true;
        m_target.write(std::move(entries));
        m_writing = false;
        // Entries the target passed at once (nothing in them for it) need no answer.
        const bool moved = settleInFlight();
        if (!m_inFlight.empty() || !m_connected || m_retryTimer.isActive()) {
            continue;
        }
        // Nothing is in flight and the outbox could not move the cursor, so the loop stops and
        // waits out the back-off instead of spinning.
        if (!moved) {
            // The cursor stands: reading again would give the same entries at once.
            m_retryTimer.start(m_backoff.next());
            break;
        }
    }
    m_filling = false;
}

OutboxDriver::InFlight* OutboxDriver::find(std::uint64_t sequence) {
    // Binary search; it relies on m_inFlight being sorted by sequence.
    const auto entry =
        std::lower_bound(m_inFlight.begin(), m_inFlight.end(), sequence,
                         [](const InFlight& e, std::uint64_t s) { return e.sequence < s; });
    return entry != m_inFlight.end() && entry->sequence == sequence ? &*entry : nullptr;
}

void OutboxDriver::answered(std::string text) {
    m_counts.lastAnswer = std::move(text);
    m_counts.lastAnswerAt = now();
}

void OutboxDriver::connected(std::string answer) {
    m_connected = true;
    m_counts.retryWait.reset();
    answered(std::move(answer));
    reached();
    // Whatever was in flight before the connection was forgotten, so reading starts again at the
    // cursor.
    m_nextSequence = 0;
    fill();
    changed();
}

void OutboxDriver::sent(std::uint64_t sequence) {
    // Reports for a sequence no longer in flight, such as one that arrives after forget(), are
    // ignored.
    if (InFlight* entry = find(sequence)) {
        entry->state = State::Sent;
    }
}

void OutboxDriver::passed(std::uint64_t sequence) {
    if (InFlight* entry = find(sequence)) {
        entry->state = State::Passed;
    }
}

void OutboxDriver::rejected(const OutboxEntry& entry, Rejection rejection) {
    if (InFlight* pending = find(entry.sequence)) {
        pending->state = State::Rejected;
        // The answer is kept until settleInFlight() reaches this entry in order, so the cursor is
        // never moved past an earlier entry that is still pending.
        m_rejections.emplace_back(entry, std::move(rejection));
    }
}

bool OutboxDriver::settleInFlight() {
    // The last entry passed since the cursor last moved.
    bool anyPassed = false;
    std::uint64_t passed = 0;
    bool written = true;
    // Stops at the first pending entry. Example: 5 Sent, 6 Passed, 7 Rejected, 8 Sent, 9 Pending:
    // 7 goes to the rejected log and moves the cursor past 5 and 6, then 8 is acknowledged below,
    // and 9 stays in flight.
    while (!m_inFlight.empty() && m_inFlight.front().state != State::Pending) {
        const InFlight entry = m_inFlight.front();
        m_inFlight.pop_front();
        if (entry.state == State::Sent) {
            ++m_counts.forwarded;
        }
        if (entry.state != State::Rejected) {
            anyPassed = true;
            passed = entry.sequence;
            continue;
        }
        const auto refused = std::find_if(
            m_rejections.begin(), m_rejections.end(),
            [&entry](const auto& rejection) { return rejection.first.sequence == entry.sequence; });
        if (refused == m_rejections.end()) {
            continue;
        }
        const Rejection& answer = refused->second;
        const std::string& path = m_outbox.rejectedLogPath();
        // Moves the cursor past the entries before it as well.
        if (written && !m_outbox.reject(*m_cursor, refused->first,
                                        {m_texts.label, answer.answer, answer.body, now()})) {
            report(m_texts.kind + ": " + m_outbox.lastError());
            written = false;
        }
        // reject() already moved the cursor past everything before it, so only entries after this
        // one still need acknowledging.
        anyPassed = false;
        ++m_counts.rejected;
        report(m_texts.kind + ": " + m_texts.label + " refused " + m_texts.rejectedEntry + " (" +
               answer.shown + "); it is kept in " + path);
        m_rejections.erase(refused);
    }
    // One acknowledge covers every sent or passed entry up to `passed`; once an outbox call failed
    // in this pass, no further outbox call is made.
    if (written && anyPassed && !m_outbox.acknowledge(*m_cursor, passed)) {
        report(m_texts.kind + ": " + m_outbox.lastError());
        written = false;
    }
    if (m_inFlight.empty() && !m_target.pace().overlapping) {
        // A one-request target has nothing left to filter, so the next read starts at the cursor.
        m_nextSequence = 0;  // the next request reads from the cursor
    }
    return written;
}

void OutboxDriver::settle() {
    settleInFlight();
    // An answer came, so the next failure waits `retry.first` again.
    m_backoff.reset();
    reached();
    changed();
    fill();
}

void OutboxDriver::resend() {
    // Drops what was in flight without moving the cursor, so fill() reads it again at once under
    // the target's new pace.
    forget();
    m_backoff.reset();
    reached();
    changed();
    fill();
}

void OutboxDriver::retry(const RetryReport& failure) {
    forget();
    if (failure.connectionLost) {
        m_connected = false;
    }
    // The server's Retry-After goes to the back-off along with its own wait; the wait is shown in
    // the counts while the timer runs.
    const std::chrono::milliseconds wait = m_backoff.next(failure.retryAfter);
    m_counts.retryWait = wait;
    // A new failure text is told only when its key changes; a SiDS target uses one key for every
    // failure, so it is told once until the target is reached again.
    if (failure.key != m_failureSaid) {
        m_failureSaid = failure.key;
        report(m_texts.kind + ": " + m_texts.label + failure.text + "; trying again in " +
               WaitText(wait));
    }
    m_retryTimer.start(wait);
    changed();
}

void OutboxDriver::forget() {
    // The cursor stays where it was, so these entries are read and sent again: a message may
    // arrive twice, none is skipped.
    m_inFlight.clear();
    m_rejections.clear();
    m_nextSequence = 0;
}

void OutboxDriver::reached() {
    m_counts.retryWait.reset();
    if (!m_failureSaid.empty()) {
        m_failureSaid.clear();
        report(m_texts.kind + ": " + m_texts.label + " reached again");
    }
}

ForwardTargetCounts OutboxDriver::counts() const {
    // The waiting, dropped, damaged and not-queued numbers come from the outbox's cursor; the
    // others are kept by the driver.
    ForwardTargetCounts counts = m_counts;
    if (m_cursor) {
        const OutboxCursorCounts cursor = m_outbox.counts(*m_cursor);
        counts.waiting = cursor.waiting;
        counts.dropped = cursor.dropped;
        counts.damaged = cursor.damaged;
        counts.notQueued = cursor.notQueued;
    }
    if (!m_retryTimer.isActive()) {
        // A wait is shown only while the retry timer runs.
        counts.retryWait.reset();
    }
    return counts;
}

std::string OutboxDriver::toolTipLine() const {
    return TargetCountsLine(m_texts.kind, counts(), m_texts.sentWord);
}

bool OutboxDriver::isIdle() const {
    if (!m_cursor) {
        return true;
    }
    if (m_outbox.counts(*m_cursor).waiting > 0) {
        return false;
    }
    // Messages in a window are passed by the cursor once taken; a request is out until its
    // answer, and a planned retry has yet to find out that nothing waits.
    return m_target.pace().overlapping || (m_inFlight.empty() && !m_retryTimer.isActive());
}

void OutboxDriver::report(const std::string& text) const {
    m_sender.report(text);
}

void OutboxDriver::changed() const {
    m_sender.changed();
}

}  // namespace zephyra
