// What the live link's forwarding asks of every sender that empties the outbox through a cursor
// of its own: SiDS, MQTT, InfluxDB.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "forwarding/outbox.h"
#include "forwarding/target_counts.h"

namespace zephyra {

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
    /// Reports, each after `prefix`, what the outbox has to tell about `cursor`: entries lost
    /// to damage, a cursor that had no record of what was sent.
    void reportNotices(Outbox& outbox, Outbox::CursorId cursor, std::string_view prefix) const {
        for (const std::string& notice : outbox.takeNotices(cursor)) {
            report(std::string(prefix) + notice);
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
