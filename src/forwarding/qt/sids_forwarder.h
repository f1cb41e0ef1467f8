// The SiDS sender: posts the entries of the outbox to each configured URL, in order, one
// request in flight per URL, retrying with a growing wait and setting refused entries aside.
#pragma once

#include <QNetworkAccessManager>
#include <QObject>
#include <QSslConfiguration>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/clock.h"
#include "forwarding/outbox.h"
#include "forwarding/qt/outbox_sender.h"
#include "forwarding/retry_policy.h"
#include "forwarding/sids.h"
#include "forwarding/target_counts.h"

namespace zephyra {

/// The SatNOGS DB's telemetry endpoint, the URL a station sends to when it names none.
inline constexpr std::string_view kSatnogsTelemetryUrl = "https://db.satnogs.org/api/telemetry/";

struct ForwarderOptions {
    RetryTimes retry;
    /// A request that gets no byte for this long counts as no answer.
    std::chrono::milliseconds requestTimeout{30000};
    /// A request, its answer included, not done within this time is given up as no answer.
    std::chrono::milliseconds requestDeadline{60000};
    /// A PEM file of further certificate authorities trusted beside the system's, for this
    /// sender's requests only; empty: the system's alone.
    std::string caFile;
    /// The station that queued beacons are sent as.
    SidsStation station;
};

/// The name of the outbox cursor of the SiDS server at `url`: its address without user, password
/// or query, and a hash of the whole URL that keeps two URLs apart, so that no secret of the URL
/// is written to the cursor's file.
std::string SidsCursorName(const std::string& url);

/// Sends the outbox's entries as form-encoded POSTs. Every URL reads through its own cursor
/// (named by SidsCursorName), so a server that is down holds only its own queue. A 2xx answer moves
/// the cursor on; no answer, 5xx, 408, 429 and redirections are tried again after
/// `retry.first`, doubling up to `retry.ceiling`, or after a longer Retry-After (up to
/// `retry.retryAfterCeiling`); any other 4xx puts the entry in the rejected log and goes on with
/// the next. Answers are read up to kAnswerLimit bytes of their body, and a request is given up
/// after `requestDeadline`. HTTPS checks the server's certificate always. Request headers never
/// appear in status texts, counts or logs.
///
/// A queued beacon (QueuedBeaconEntry) is sent as the SiDS form of `options.station`; any other
/// entry, such as a form queued by an earlier version, is sent as it is.
class SidsForwarder : public QObject, public OutboxSender {
public:
    /// `outbox` must outlive the sender. URLs that are not http or https are left out and named
    /// in the status line by start().
    SidsForwarder(Outbox& outbox, const std::vector<std::string>& urls, const Clock& clock,
                  ForwarderOptions options = {}, QObject* parent = nullptr);
    ~SidsForwarder() override;
    SidsForwarder(const SidsForwarder&) = delete;
    SidsForwarder& operator=(const SidsForwarder&) = delete;

    void start() override;
    void wake() override;

    std::vector<ForwardTargetCounts> counts() const;
    /// The tooltip lines, one per URL: "SiDS <url>: 12 forwarded, 0 waiting, 0 rejected,
    /// 0 dropped; last answer 201 Created at 2026-12-13 10:21:33 UTC".
    std::string toolTipText() const override;
    /// True when no URL has a request in flight, a retry planned or an entry waiting.
    bool isIdle() const override;
    /// Whether any URL is usable (http or https, with its cursor).
    bool hasTargets() const { return !m_targets.empty(); }
    /// The outbox cursor of each usable URL, in the order of counts().
    std::vector<Outbox::CursorId> cursors() const;

private:
    class Target;

    ForwarderOptions m_options;
    QNetworkAccessManager m_network;
    std::optional<QSslConfiguration> m_tls;  ///< with the extra authorities, when there are any
    std::vector<std::unique_ptr<Target>> m_targets;
};

}  // namespace zephyra
