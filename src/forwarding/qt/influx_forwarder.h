// The InfluxDB sender: writes the queued live beacons to an InfluxDB 1.x or 2.x over HTTP, in
// batches of lines, in order, one request in flight, through a cursor of its own.
#pragma once

#include <QObject>
#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

#include "core/clock.h"
#include "forwarding/influx_batch.h"
#include "forwarding/outbox.h"
#include "forwarding/qt/outbox_sender.h"
#include "forwarding/retry_policy.h"
#include "forwarding/target_counts.h"

namespace zephyra {

struct InfluxOptions {
    /// A 1.x ".../write?db=..." or a 2.x ".../api/v2/write?org=...&bucket=..." URL; precision=ns
    /// is added when it names no precision.
    std::string url;
    std::string token;     ///< sent as "Authorization: Token <token>" (2.x); a secret
    std::string user;      ///< with `password`, sent as HTTP Basic authentication (1.x)
    std::string password;  ///< a secret
    /// The tag station of every line; empty: no such tag.
    std::string station;
    RetryTimes retry;
    /// A request that gets no byte for this long counts as no answer.
    std::chrono::milliseconds requestTimeout{30000};
    /// A request, its answer included, not done within this time is given up as no answer.
    std::chrono::milliseconds requestDeadline{60000};
    /// How long beacons are gathered into one write while fewer than `batchLines` wait.
    std::chrono::milliseconds gatherTime{1000};
    std::size_t batchLines = kInfluxBatchLines;
};

/// The URL as the tooltip and the status line show it: without user and password, and with
/// the values of the query items u, p, password and token as "...".
std::string InfluxUrlLabel(const std::string& url);

/// The name of the InfluxDB cursor of `url` in the outbox (UrlCursorName): no secret in it.
std::string InfluxCursorName(const std::string& url);

/// Posts the queued beacons as lines of the line protocol. While entries wait and no request
/// is in flight, up to `batchLines` lines go at once when that many wait, else after gathering
/// for `gatherTime`. A 2xx answer moves the cursor past the batch. No answer, 3xx, 5xx, 408 and
/// 429 are tried again with the growing wait of `retry` (or a longer Retry-After), and so are 401,
/// 403 (the login) and 404 (no such database or bucket), each said in the status line with what
/// to check. Any other 4xx (400: a line InfluxDB cannot take; 413: too large) splits the batch
/// in halves until a single line is refused: that line goes to the rejected log, the others are
/// written (a point written again with the same time and tags stays one point).
class InfluxForwarder : public QObject, public OutboxSender {
public:
    /// `outbox` must outlive the sender. A URL that is not http or https is named in the status
    /// line by start(), and nothing is sent.
    InfluxForwarder(Outbox& outbox, InfluxOptions options, const Clock& clock,
                    QObject* parent = nullptr);
    ~InfluxForwarder() override;
    InfluxForwarder(const InfluxForwarder&) = delete;
    InfluxForwarder& operator=(const InfluxForwarder&) = delete;

    void start() override;
    void wake() override;
    /// "InfluxDB http://host:8086/write?db=zephyra5: 12 sent, 0 waiting, 0 rejected, 0 dropped;
    /// last answer 204 No Content at 2026-12-13 10:21:33 UTC".
    std::string toolTipText() const override;
    bool isIdle() const override;

    ForwardTargetCounts counts() const;
    /// Whether the URL is usable and its cursor open.
    bool usable() const;

private:
    class Target;

    std::unique_ptr<Target> m_target;
};

}  // namespace zephyra
