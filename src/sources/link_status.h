// How the live link is doing: when it connected, what came over it, when the last frame came,
// the quiet-time notices and when to connect again. Plain C++ over an injected clock.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/clock.h"
#include "sources/live_receiver.h"

namespace zephyra {

/// The live link's timings from the configuration; no value switches the feature off.
struct LinkOptions {
    /// Seconds to wait before connecting again after the server closed the link or an error
    /// ended or prevented it.
    std::optional<std::uint32_t> reconnectSeconds;
    /// Seconds without a frame after which the status line says so.
    std::optional<std::uint32_t> quietSeconds;
};

/// Why a connection could not be made, or was ended by an error.
enum class LinkFailure {
    Refused,       ///< nothing listens at the port, or the server turned the connection down
    HostNotFound,  ///< the host name could not be resolved
    TimedOut,      ///< no answer in time
    Other,         ///< any other socket error; its own description tells more
};

/// True for a name or address of this computer: "localhost", 127.x.x.x and ::1.
bool IsLocalHost(std::string_view host);

/// The reason for the status line and the tooltip, for example "connection refused by
/// 127.0.0.1:8001" and, for a server on this computer, what to check. `detail` is the socket's
/// own description of the error, used for LinkFailure::Other.
std::string LinkFailureText(LinkFailure failure, std::string_view host, std::uint16_t port,
                            std::string_view detail = {});

/// A span of whole seconds as the link texts write it: "12 s" below a minute, "5 min" below an
/// hour (whole minutes), "2 h 5 min" from an hour on. Negative spans count as 0.
std::string DurationText(std::int64_t seconds);

/// The wait before the next connection attempt, in milliseconds, when a connection ended
/// because the server closed it or an error ended or prevented it (`ended`) while the client is
/// still switched on (`switchedOn`); no value when the client stays as it is.
std::optional<std::int64_t> ReconnectDelayMs(const LinkOptions& options, bool ended,
                                             bool switchedOn);

/// The link's history since the client was switched on, for the tooltip of the lamp and the
/// connection label, and the quiet-time state: "no frame ... for N min" is said once when the
/// link falls quiet, "frames ... again" once when frames come back. Every call takes the time
/// (UtcMilliseconds) and the receiver's running totals, so that it keeps no clock of its own.
class LinkStatus {
public:
    explicit LinkStatus(LinkOptions options = {}) : m_options(options) {}

    const LinkOptions& options() const { return m_options; }
    void setOptions(LinkOptions options) { m_options = options; }

    /// The client was switched on towards `peer` ("host:port"): every figure starts anew.
    void switchedOn(std::string peer, std::int64_t now, const LiveReceiverCounts& counts);
    /// The server is now `peer` ("host:port"); the figures go on.
    void peerChanged(std::string peer) { m_peer = std::move(peer); }
    /// The client was switched off; the figures stay for the tooltip.
    void switchedOff();
    /// A connection is up. Every connection after the first since switch-on is a reconnect.
    void connected(std::int64_t now, const LiveReceiverCounts& counts);
    /// The connection ended or could not be made.
    void disconnected();
    /// An error ended or prevented the connection, for `reason` (LinkFailureText). The tooltip
    /// gives it until the next connection is up.
    void failed(std::string reason) { m_lastFailure = std::move(reason); }
    /// The next connection attempt is planned for `at`.
    void retryPlanned(std::int64_t at) { m_retryAt = at; }
    /// The planned attempt has started or was called off.
    void retryDone() { m_retryAt.reset(); }

    /// Takes note of the frames that came since the last call and of the time; gives the text
    /// for the status line when the link has just fallen quiet or frames have come back, else
    /// the empty text.
    std::string observe(std::int64_t now, const LiveReceiverCounts& counts);

    /// The tooltip: one line each for the connection, the error that ended or prevented it
    /// (while not connected), this connection's frames and beacons, those since switch-on, the
    /// beacons that found the store full (when any did), reconnects, the daily log and the
    /// last frame.
    std::string toolTip(std::int64_t now, const LiveReceiverCounts& counts) const;

private:
    LinkOptions m_options;
    std::string m_peer;
    bool m_on = false;
    bool m_everOn = false;
    bool m_everConnected = false;
    std::optional<std::int64_t> m_connectedSince;
    std::optional<std::int64_t> m_retryAt;
    std::optional<std::int64_t> m_lastFrameAt;
    std::int64_t m_quietSince = 0;  // last frame, or switch-on when none came since
    bool m_quietSaid = false;
    std::uint64_t m_reconnects = 0;
    std::string m_lastFailure;  // why the latest connection failed; empty once one is up
    std::uint64_t m_seenFrames = 0;
    LiveReceiverCounts m_atSwitchOn;  // the receiver's totals when switched on
    LiveReceiverCounts m_atConnect;   // and when the latest connection came up
};

}  // namespace zephyra
