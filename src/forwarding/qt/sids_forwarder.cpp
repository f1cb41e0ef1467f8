// The SiDS sender over QNetworkAccessManager: one state per URL (the request in flight or the
// planned retry), the outbox deciding what comes next.
#include "forwarding/qt/sids_forwarder.h"

#include <QNetworkRequest>
#include <QSslCertificate>
#include <utility>

#include "core/clock.h"
#include "core/text.h"
#include "forwarding/qt/http_reply.h"
#include "forwarding/queued_beacon.h"

namespace zephyra {

std::string SidsCursorName(const std::string& url) {
    const QUrl parsed(QString::fromStdString(url), QUrl::StrictMode);
    const QString shown =
        parsed.toDisplayString(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment);
    // FNV-1a over the whole URL.
    std::uint64_t hash = 14695981039346656037ULL;
    for (const char c : url) {
        hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ULL;
    }
    std::string name = "SiDS " + shown.toStdString() + " #";
    for (int shift = 60; shift >= 0; shift -= 4) {
        name += "0123456789abcdef"[(hash >> shift) & 0xF];
    }
    return name;
}

struct SidsForwarder::Target {
    explicit Target(RetryTimes times) : backoff(times) { retryTimer.setSingleShot(true); }

    QUrl url;
    std::string label;
    Outbox::CursorId cursor = 0;
    Backoff backoff;
    QNetworkReply* reply = nullptr;
    OutboxEntry entry;  ///< the entry in flight
    ReplyCapture capture;
    QTimer retryTimer;
    ForwardTargetCounts counts;
    bool failing = false;  ///< the last attempt failed; said once in the status line
};

SidsForwarder::SidsForwarder(Outbox& outbox, const std::vector<std::string>& urls,
                             const Clock& clock, ForwarderOptions options, QObject* parent)
    : QObject(parent), m_outbox(outbox), m_clock(clock), m_options(std::move(options)) {
    if (!m_options.caFile.empty()) {
        const QList<QSslCertificate> extra =
            QSslCertificate::fromPath(QString::fromStdString(m_options.caFile), QSsl::Pem,
                                      QSslCertificate::PatternSyntax::FixedString);
        if (extra.isEmpty()) {
            m_setupNotes.push_back("SiDS: no certificate could be read from " + m_options.caFile +
                                   "; only the system's authorities are trusted");
        } else {
            QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
            tls.setCaCertificates(QSslConfiguration::systemCaCertificates() + extra);
            m_tls = tls;
        }
    }
    for (const std::string& text : urls) {
        auto target = std::make_unique<Target>(m_options.retry);
        target->url = QUrl(QString::fromStdString(text), QUrl::StrictMode);
        target->label =
            target->url
                .toDisplayString(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment)
                .toStdString();
        target->counts.label = target->label;
        const QString scheme = target->url.scheme();
        if (!target->url.isValid() || target->url.host().isEmpty() ||
            (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
            m_setupNotes.push_back("SiDS: " + target->label +
                                   " is not an http or https URL; nothing is sent there");
            continue;
        }
        const std::optional<Outbox::CursorId> cursor = m_outbox.openCursor(SidsCursorName(text));
        if (!cursor) {
            m_setupNotes.push_back("SiDS: nothing is sent to " + target->label + ": " +
                                   m_outbox.lastError());
            continue;
        }
        target->cursor = *cursor;
        Target* const raw = target.get();
        connect(&raw->retryTimer, &QTimer::timeout, this, [this, raw] { sendNext(*raw); });
        m_targets.push_back(std::move(target));
    }
}

SidsForwarder::~SidsForwarder() {
    for (const auto& target : m_targets) {
        if (QNetworkReply* reply = std::exchange(target->reply, nullptr)) {
            disconnect(reply, nullptr, this, nullptr);
            reply->abort();
            delete reply;
        }
    }
}

void SidsForwarder::start() {
    for (const std::string& note : std::exchange(m_setupNotes, {})) {
        report(note);
    }
    for (const auto& target : m_targets) {
        reportNotices(m_outbox, target->cursor, "SiDS " + target->label + ": ");
        sendNext(*target);
    }
    changed();
}

void SidsForwarder::wake() {
    for (const auto& target : m_targets) {
        sendNext(*target);
    }
    changed();
}

bool SidsForwarder::enqueue(std::string_view entry) {
    if (m_targets.empty()) {
        return false;
    }
    const OutboxAppendResult appended = m_outbox.append(entry);
    if (!appended.appended) {
        report("SiDS: the frame cannot be queued: " + appended.reason);
        return false;
    }
    if (appended.dropped > 0) {
        report("SiDS: the outbox is full: the " + DecimalText(appended.dropped) +
               " oldest frames not yet sent were dropped");
    }
    wake();
    return true;
}

void SidsForwarder::sendNext(Target& target) {
    if (target.reply == nullptr && !target.retryTimer.isActive()) {
        post(target);
    }
}

void SidsForwarder::post(Target& target) {
    std::vector<OutboxEntry> entries = m_outbox.read(target.cursor);
    reportNotices(m_outbox, target.cursor, "SiDS " + target.label + ": ");
    if (entries.empty()) {
        return;
    }
    target.entry = std::move(entries.front());

    QNetworkRequest request =
        SenderRequest(target.url, QByteArrayLiteral("application/x-www-form-urlencoded"),
                      m_options.requestTimeout);
    if (m_tls && target.url.scheme() == QLatin1String("https")) {
        request.setSslConfiguration(*m_tls);
    }
    const std::optional<QueuedBeacon> beacon = ParseQueuedBeaconEntry(target.entry.bytes);
    const std::string form =
        beacon ? SidsRequestBody(m_options.station, beacon->frame, beacon->rxMilliseconds)
               : target.entry.bytes;
    const QByteArray body(form.data(), static_cast<qsizetype>(form.size()));
    QNetworkReply* reply = m_network.post(request, body);
    target.reply = reply;
    Target* const raw = &target;
    WatchReply(reply, this, target.capture, m_options.requestDeadline,
               [this, raw] { onFinished(*raw); });
}

void SidsForwarder::onFinished(Target& target) {
    QNetworkReply* const reply = std::exchange(target.reply, nullptr);
    if (reply == nullptr) {
        return;
    }
    reply->deleteLater();
    const ReplyAnswer replyAnswer = FinishedReplyAnswer(*reply, target.capture);
    const int status = replyAnswer.status;
    const std::string& answer = replyAnswer.text;
    const std::int64_t now = UtcMilliseconds(m_clock);
    target.counts.lastAnswer = answer;
    target.counts.lastAnswerAt = now;

    switch (ClassifyAnswer(status)) {
        case AnswerClass::Success:
            if (!m_outbox.acknowledge(target.cursor, target.entry.sequence)) {
                report("SiDS: " + m_outbox.lastError());
            }
            ++target.counts.forwarded;
            break;
        case AnswerClass::Rejected: {
            const std::string body(target.capture.body.constData(),
                                   static_cast<std::size_t>(target.capture.body.size()));
            if (!m_outbox.reject(target.cursor, target.entry, {target.label, answer, body, now})) {
                report("SiDS: " + m_outbox.lastError());
            }
            ++target.counts.rejected;
            report("SiDS: " + target.label + " refused a frame (" + answer + "); it is kept in " +
                   m_outbox.rejectedLogPath());
            break;
        }
        case AnswerClass::Retry: {
            const std::chrono::milliseconds wait = target.backoff.next(
                RetryAfterDelay(reply->rawHeader("Retry-After").toStdString(), now));
            target.counts.retryWait = wait;
            if (!target.failing) {
                target.failing = true;
                report("SiDS: " + target.label +
                       (status == kNoAnswer ? " not reached (" + answer + ")"
                                            : " answered " + answer) +
                       "; trying again in " + WaitText(wait));
            }
            target.retryTimer.start(wait);
            changed();
            return;
        }
    }
    target.backoff.reset();
    target.counts.retryWait.reset();
    if (target.failing) {
        target.failing = false;
        report("SiDS: " + target.label + " reached again");
    }
    changed();
    sendNext(target);
}

std::vector<ForwardTargetCounts> SidsForwarder::counts() const {
    std::vector<ForwardTargetCounts> all;
    all.reserve(m_targets.size());
    for (const auto& target : m_targets) {
        ForwardTargetCounts counts = target->counts;
        const OutboxCursorCounts cursor = m_outbox.counts(target->cursor);
        counts.waiting = cursor.waiting;
        counts.dropped = cursor.dropped;
        counts.damaged = cursor.damaged;
        counts.notQueued = cursor.notQueued;
        if (!target->retryTimer.isActive()) {
            counts.retryWait.reset();
        }
        all.push_back(std::move(counts));
    }
    return all;
}

std::vector<Outbox::CursorId> SidsForwarder::cursors() const {
    std::vector<Outbox::CursorId> all;
    all.reserve(m_targets.size());
    for (const auto& target : m_targets) {
        all.push_back(target->cursor);
    }
    return all;
}

std::string SidsForwarder::toolTipText() const {
    std::string text;
    for (const ForwardTargetCounts& counts : this->counts()) {
        if (!text.empty()) {
            text += '\n';
        }
        text += TargetCountsLine("SiDS", counts, "forwarded");
    }
    return text;
}

bool SidsForwarder::isIdle() const {
    for (const auto& target : m_targets) {
        if (target->reply != nullptr || target->retryTimer.isActive() ||
            m_outbox.counts(target->cursor).waiting > 0) {
            return false;
        }
    }
    return true;
}

}  // namespace zephyra
