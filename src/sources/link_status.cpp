// The live link's figures, its tooltip text, the quiet-time notices and the reconnect wait.
#include "sources/link_status.h"

#include "core/telemetry_state.h"
#include "core/text.h"

namespace zephyra {

namespace {

/// Whole seconds from `from` to `to`, rounded down; 0 when `to` lies before `from`.
std::int64_t secondsBetween(std::int64_t from, std::int64_t to) {
    // Integer division rounds down, so from 1000 to 3999 gives 2; equal times also give 0.
    return to > from ? (to - from) / kMillisecondsPerSecond : 0;
}

/// "12 frames, 10 beacons" between two snapshots of the receiver's totals.
std::string frameCounts(const LiveReceiverCounts& now, const LiveReceiverCounts& since) {
    // Both figures are differences of running totals since the snapshot; only exactly 1 takes the
    // singular, so 0 reads "0 frames".
    std::string text;
    AppendDecimal(text, now.frames - since.frames);
    text += now.frames - since.frames == 1 ? " frame, " : " frames, ";
    AppendDecimal(text, now.decodedBeacons - since.decodedBeacons);
    text += now.decodedBeacons - since.decodedBeacons == 1 ? " beacon" : " beacons";
    return text;
}

}  // namespace

bool IsLocalHost(std::string_view host) {
    // "localhost" matches in any case; the IPv6 loopback matches only in these two exact
    // spellings, bare and in brackets.
    if (EqualsIgnoringCase(host, "localhost") || host == "::1" || host == "[::1]") {
        return true;
    }
    // 127.0.0.0/8, written as an address: digits and dots only.
    constexpr std::string_view kLoopbackNet = "127.";
    return host.starts_with(kLoopbackNet) &&
           host.find_first_not_of("0123456789.", kLoopbackNet.size()) == std::string_view::npos;
}

std::string LinkFailureText(LinkFailure failure, std::string_view host, std::uint16_t port,
                            std::string_view detail) {
    std::string peer(host);
    peer += ':';
    AppendDecimal(peer, port);

    std::string text;
    switch (failure) {
        case LinkFailure::Refused:
            text = "connection refused by " + peer;
            // The hint about a local server is added only for a refused connection to this
            // computer.
            if (IsLocalHost(host)) {
                text +=
                    ": is the soundmodem or TNC running on this computer, with its KISS TCP "
                    "server on port ";
                AppendDecimal(text, port);
                text += '?';
            }
            break;
        case LinkFailure::HostNotFound:
            text = "host not found: ";
            text += host;
            text += " (check TCP_SERVER in conf.ini)";
            break;
        case LinkFailure::TimedOut:
            text = "no answer from " + peer + " (timed out)";
            break;
        case LinkFailure::Other:
            text = "connection to " + peer + " failed";
            // The socket's own description is appended only when one was given.
            if (!detail.empty()) {
                text += ": ";
                text += detail;
            }
            break;
    }
    return text;
}

std::string DurationText(std::int64_t seconds) {
    // Negative spans become 0. For example 3725 gives 1 h and 3725 % 3600 = 125 s, so "1 h 2 min";
    // 90 gives "1 min", rounded down.
    const auto s = static_cast<std::uint64_t>(seconds < 0 ? 0 : seconds);
    std::string text;
    if (s < 60) {
        AppendDecimal(text, s);
        text += " s";
    } else if (s < 3600) {
        AppendDecimal(text, s / 60);
        text += " min";
    } else {
        AppendDecimal(text, s / 3600);
        text += " h ";
        AppendDecimal(text, s % 3600 / 60);
        text += " min";
    }
    return text;
}

std::optional<std::int64_t> ReconnectDelayMs(const LinkOptions& options, bool ended,
                                             bool switchedOn) {
    // All three must hold; the seconds are widened to 64 bits before the multiplication by 1000.
    if (!options.reconnectSeconds || !ended || !switchedOn) {
        return std::nullopt;
    }
    return std::int64_t{*options.reconnectSeconds} * kMillisecondsPerSecond;
}

void LinkStatus::switchedOn(std::string peer, std::int64_t now, const LiveReceiverCounts& counts) {
    m_peer = std::move(peer);
    m_on = true;
    m_everOn = true;
    m_everConnected = false;
    m_connectedSince.reset();
    m_retryAt.reset();
    m_lastFrameAt.reset();
    m_quietSince = now;
    m_quietSaid = false;
    m_reconnects = 0;
    m_lastFailure.clear();
    // Taking the current total means observe counts none of the frames that came before switch-on
    // as new, and quiet time runs from now.
    m_seenFrames = counts.frames;
    m_atSwitchOn = counts;
    m_atConnect = counts;
}

void LinkStatus::switchedOff() {
    // The peer and the snapshots stay, so the tooltip reads "host:port: TCP client off" with the
    // old figures.
    m_on = false;
    m_connectedSince.reset();
    m_retryAt.reset();
}

void LinkStatus::connected(std::int64_t now, const LiveReceiverCounts& counts) {
    // The first connection after switch-on is no reconnect, since switchedOn cleared
    // m_everConnected.
    if (m_everConnected) {
        ++m_reconnects;
    }
    m_everConnected = true;
    m_lastFailure.clear();
    m_connectedSince = now;
    m_retryAt.reset();
    m_atConnect = counts;
}

void LinkStatus::disconnected() {
    // The failure text and m_atConnect stay, so the tooltip can show the last error and the last
    // connection's counts.
    m_connectedSince.reset();
}

std::string LinkStatus::observe(std::int64_t now, const LiveReceiverCounts& counts) {
    // Any change of the total counts as new frames and restarts the quiet time; a notice comes
    // only if quiet was announced.
    if (counts.frames != m_seenFrames) {
        m_seenFrames = counts.frames;
        m_lastFrameAt = now;
        m_quietSince = now;
        if (m_quietSaid) {
            m_quietSaid = false;
            return "frames from " + m_peer + " again";
        }
        return {};
    }
    if (!m_on || m_quietSaid || !m_options.quietSeconds) {
        return {};
    }
    const std::int64_t quiet = now - m_quietSince;
    // Quiet must exceed the limit: with 60 s, 60000 ms says nothing, 60001 ms says it. 125000 ms
    // reads "2 min".
    if (quiet <= std::int64_t{*m_options.quietSeconds} * kMillisecondsPerSecond) {
        return {};
    }
    m_quietSaid = true;
    return "no frame from " + m_peer + " for " + DurationText(quiet / kMillisecondsPerSecond);
}

std::string LinkStatus::toolTip(std::int64_t now, const LiveReceiverCounts& counts) const {
    // Before the first switch-on there is no peer to name.
    if (!m_everOn) {
        return "TCP client off";
    }
    std::string text = m_peer;
    if (!m_on) {
        text += ": TCP client off";
    } else if (m_connectedSince) {
        text += ": connected since " + UtcInstantText(*m_connectedSince);
    } else if (m_retryAt) {
        text += ": not connected, next attempt in " + DurationText(secondsBetween(now, *m_retryAt));
    } else {
        text += ": not connected";
    }
    if (!m_connectedSince && !m_lastFailure.empty()) {
        text += "\nlast error: " + m_lastFailure;
    }
    text += m_connectedSince ? "\nthis connection: " : "\nlast connection: ";
    // After a disconnect the same snapshot gives the finished connection's counts, now under "last
    // connection".
    text += m_everConnected ? frameCounts(counts, m_atConnect) : "none";
    text += "\nsince switched on: " + frameCounts(counts, m_atSwitchOn);
    const std::uint64_t notStored = counts.notStoredBeacons - m_atSwitchOn.notStoredBeacons;
    // This line appears only when at least one beacon since switch-on found the store full.
    if (notStored > 0) {
        text += "\nstore full: ";
        AppendDecimal(text, static_cast<std::uint64_t>(kStoreSize));
        text += " records kept, ";
        AppendDecimal(text, notStored);
        text += notStored == 1 ? " beacon not stored" : " beacons not stored";
    }
    text += "\nreconnects: ";
    AppendDecimal(text, m_reconnects);
    text += "\ndaily log: ";
    AppendDecimal(text, counts.loggedBytes - m_atSwitchOn.loggedBytes);
    text += " bytes written";
    // Only observe sets the last frame time, and switchedOn clears it.
    if (m_lastFrameAt) {
        text += "\nlast frame " + DurationText(secondsBetween(*m_lastFrameAt, now)) + " ago (" +
                UtcInstantText(*m_lastFrameAt) + ")";
    } else {
        text += "\nno frame yet";
    }
    return text;
}

}  // namespace zephyra
