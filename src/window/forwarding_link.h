// The live link's forwarding: the outbox beside the daily logs and the SiDS sender that empties
// it, made from the station's forwarding settings and made again whenever they change.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "config/station_settings.h"
#include "core/clock.h"
#include "forwarding/outbox.h"
#include "forwarding/qt/sids_forwarder.h"
#include "forwarding/sids.h"

namespace zephyra {

/// The folder of the outbox inside the daily logs' folder.
inline constexpr std::string_view kOutboxFolderName = "outbox";

class ForwardingLink {
public:
    /// `status` receives the sender's texts for the status line, `changed` is called whenever
    /// the tooltip lines change. `clock` must outlive the link.
    ForwardingLink(const Clock& clock, std::function<void(std::string_view)> status,
                   std::function<void()> changed);
    ~ForwardingLink();
    ForwardingLink(const ForwardingLink&) = delete;
    ForwardingLink& operator=(const ForwardingLink&) = delete;

    /// Keeps the running sender when `settings` and `logFolder` are those it was made with.
    /// Else lets go of the sender and the outbox, then, when `settings` are switched on and
    /// complete and there is a log folder, opens the outbox in `<logFolder>/outbox/` and starts a
    /// sender to the settings' URLs. Gives a text for the status line when forwarding cannot run
    /// (the outbox is held by another process or cannot be opened), else the empty text.
    std::string apply(const ForwardingSettings& settings, const std::string& logFolder);

    /// Queues a live beacon's frame (after its KISS command byte) received at `utcMilliseconds`;
    /// nothing when forwarding is off.
    void forward(std::string_view frame, std::int64_t utcMilliseconds);

    /// Whether frames are being forwarded.
    bool active() const { return m_forwarder != nullptr; }
    /// The sender's tooltip lines, one per URL; empty when forwarding is off.
    std::string toolTipText() const;
    /// The sender, while forwarding is on (tests).
    const SidsForwarder* forwarder() const { return m_forwarder.get(); }

private:
    const Clock& m_clock;
    std::function<void(std::string_view)> m_status;
    std::function<void()> m_changed;
    ForwardingSettings m_settings;  ///< what the running sender was made with
    std::string m_logFolder;
    SidsStation m_station;
    // The sender reads the outbox: it goes first.
    std::unique_ptr<Outbox> m_outbox;
    std::unique_ptr<SidsForwarder> m_forwarder;
};

}  // namespace zephyra
