// What the live link's forwarding asks of every sender that empties the outbox through a cursor
// of its own: SiDS, MQTT, InfluxDB. Each runs its targets on an OutboxDriver (outbox_driver.h).
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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

    /// Keeps `text` for the status line until start(): the settings a sender cannot use are
    /// found when it is made, before anyone listens.
    void noteForStart(std::string text) { m_setupNotes.push_back(std::move(text)); }
    /// Tells the notes kept by noteForStart(), once.
    void tellSetupNotes() {
        for (const std::string& note : std::exchange(m_setupNotes, {})) {
            report(note);
        }
    }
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
    friend class OutboxDriver;

    std::function<void(std::string_view)> m_status;
    std::function<void()> m_changed;
    std::vector<std::string> m_setupNotes;
};

}  // namespace zephyra
