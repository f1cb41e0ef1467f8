// The InfluxDB sender over QNetworkAccessManager: the batch in flight, the gathering and retry
// timers, and the pieces of a batch that InfluxDB refused, sent again half by half.
#include "forwarding/qt/influx_forwarder.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkRequest>
#include <QUrlQuery>
#include <algorithm>
#include <array>
#include <optional>
#include <utility>

#include "core/text.h"

namespace zephyra {

namespace {

/// The most bytes of outbox entries read for one batch.
constexpr std::size_t kBatchEntryBytes = 8 * kMebibyte;
/// The longest server reason a status text gives.
constexpr std::size_t kReasonLimit = 200;

/// The query items whose values are secrets.
constexpr std::array<std::string_view, 4> kSecretQueryKeys{"u", "p", "password", "token"};

bool isSecretQueryKey(const QString& key) {
    const std::string lower = LowerAscii(key.toStdString());
    return std::find(kSecretQueryKeys.begin(), kSecretQueryKeys.end(), lower) !=
           kSecretQueryKeys.end();
}

/// The values of the secret query items of `url` as they are written and decoded.
std::vector<std::string> querySecrets(const QUrl& url) {
    std::vector<std::string> secrets;
    for (const auto& [key, value] : QUrlQuery(url).queryItems(QUrl::FullyEncoded)) {
        if (isSecretQueryKey(key)) {
            secrets.push_back(value.toStdString());
            secrets.push_back(QUrl::fromPercentEncoding(value.toUtf8()).toStdString());
        }
    }
    return secrets;
}

/// Nanoseconds as InfluxDB names them in precision=.
bool isNanoseconds(const QString& precision) {
    return precision == QLatin1String("ns") || precision == QLatin1String("n");
}

}  // namespace

std::string InfluxUrlLabel(const std::string& url) {
    QUrl parsed(QString::fromStdString(url));
    QUrlQuery query(parsed);
    QList<std::pair<QString, QString>> items = query.queryItems(QUrl::FullyEncoded);
    for (auto& [key, value] : items) {
        if (isSecretQueryKey(key)) {
            value = QStringLiteral("...");
        }
    }
    query.setQueryItems(items);
    parsed.setQuery(query);
    return parsed.toDisplayString(QUrl::RemoveUserInfo | QUrl::RemoveFragment).toStdString();
}

std::string InfluxCursorName(const std::string& url) {
    return "InfluxDB " + InfluxUrlLabel(url);
}

InfluxForwarder::InfluxForwarder(Outbox& outbox, InfluxOptions options, const Clock& clock,
                                 QObject* parent)
    : QObject(parent),
      m_outbox(outbox),
      m_clock(clock),
      m_options(std::move(options)),
      m_label(InfluxUrlLabel(m_options.url)),
      m_backoff(m_options.retry) {
    m_counts.label = m_label;
    m_retryTimer.setSingleShot(true);
    m_gatherTimer.setSingleShot(true);
    connect(&m_retryTimer, &QTimer::timeout, this, [this] { post(); });
    connect(&m_gatherTimer, &QTimer::timeout, this, [this] { post(); });

    QUrl url(QString::fromStdString(m_options.url), QUrl::StrictMode);
    m_secrets = querySecrets(url);
    for (const std::string* secret : {&m_options.token, &m_options.password}) {
        m_secrets.push_back(*secret);
    }
    m_secrets.push_back(url.password(QUrl::FullyDecoded).toStdString());
    m_secrets.push_back(url.password(QUrl::FullyEncoded).toStdString());
    if (!m_options.token.empty()) {
        m_authorization = "Token " + QByteArray::fromStdString(m_options.token);
    } else if (!m_options.user.empty() || !m_options.password.empty()) {
        const QByteArray login =
            QByteArray::fromStdString(m_options.user + ":" + m_options.password).toBase64();
        m_secrets.push_back(login.toStdString());
        m_authorization = "Basic " + login;
    }
    std::erase(m_secrets, std::string());

    const QString scheme = url.scheme();
    if (!url.isValid() || url.host().isEmpty() ||
        (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
        m_setupNotes.push_back("InfluxDB: " + m_label +
                               " is not an http or https URL; nothing is written");
        return;
    }
    // The lines carry nanoseconds.
    QUrlQuery query(url);
    if (!query.hasQueryItem(QStringLiteral("precision"))) {
        query.addQueryItem(QStringLiteral("precision"), QStringLiteral("ns"));
    } else if (const QString precision = query.queryItemValue(QStringLiteral("precision"));
               !isNanoseconds(precision)) {
        m_setupNotes.push_back(
            "InfluxDB: INFLUX_URL asks for precision=" + withoutSecrets(precision.toStdString()) +
            ", but beacon times are nanoseconds: precision=ns is used");
        query.removeAllQueryItems(QStringLiteral("precision"));
        query.addQueryItem(QStringLiteral("precision"), QStringLiteral("ns"));
    }
    url.setQuery(query);
    m_writeUrl = url;

    const std::optional<Outbox::CursorId> cursor =
        m_outbox.openCursor(InfluxCursorName(m_options.url));
    if (!cursor) {
        m_setupNotes.push_back("InfluxDB: nothing is written to " + m_label + ": " +
                               m_outbox.lastError());
        return;
    }
    m_cursor = *cursor;
    m_usable = true;
}

InfluxForwarder::~InfluxForwarder() {
    if (QNetworkReply* reply = std::exchange(m_reply, nullptr)) {
        disconnect(reply, nullptr, this, nullptr);
        reply->abort();
        delete reply;
    }
}

void InfluxForwarder::start() {
    for (const std::string& note : std::exchange(m_setupNotes, {})) {
        report(note);
    }
    if (m_usable) {
        reportNotices(m_outbox, m_cursor, "InfluxDB: ");
    }
    schedule();
    changed();
}

void InfluxForwarder::wake() {
    schedule();
    changed();
}

void InfluxForwarder::schedule() {
    if (!m_usable || m_reply != nullptr || m_retryTimer.isActive()) {
        return;
    }
    const std::uint64_t waiting = m_outbox.counts(m_cursor).waiting;
    if (waiting == 0) {
        m_gatherTimer.stop();
    } else if (!m_pieces.empty() || waiting >= m_options.batchLines) {
        post();
    } else if (!m_gatherTimer.isActive()) {
        m_gatherTimer.start(m_options.gatherTime);
    }
}

void InfluxForwarder::post() {
    m_gatherTimer.stop();
    if (!m_usable || m_reply != nullptr || m_retryTimer.isActive()) {
        return;
    }
    for (;;) {
        const std::size_t limit = m_pieces.empty() ? m_options.batchLines : m_pieces.back();
        const std::vector<OutboxEntry> entries = m_outbox.read(m_cursor, limit, kBatchEntryBytes);
        reportNotices(m_outbox, m_cursor, "InfluxDB: ");
        if (entries.empty()) {
            m_pieces.clear();
            return;
        }
        m_batch = MakeInfluxBatch(entries, m_options.station);
        if (!m_batch.lines.empty()) {
            break;
        }
        // Nothing among them for InfluxDB: passed without a request.
        if (!m_outbox.acknowledge(m_cursor, m_batch.lastSequence)) {
            report("InfluxDB: " + m_outbox.lastError());
            m_retryTimer.start(m_backoff.next());
            return;
        }
        consumePiece(m_batch.entries);
    }

    QNetworkRequest request = SenderRequest(
        m_writeUrl, QByteArrayLiteral("text/plain; charset=utf-8"), m_options.requestTimeout);
    if (!m_authorization.isEmpty()) {
        request.setRawHeader(QByteArrayLiteral("Authorization"), m_authorization);
    }
    m_reply = m_network.post(request, QByteArray::fromStdString(m_batch.body));
    WatchReply(m_reply, this, m_capture, m_options.requestDeadline, [this] { onFinished(); });
}

void InfluxForwarder::onFinished() {
    QNetworkReply* const reply = std::exchange(m_reply, nullptr);
    if (reply == nullptr) {
        return;
    }
    reply->deleteLater();
    ReplyAnswer answer = FinishedReplyAnswer(*reply, m_capture);
    answer.text = withoutSecrets(answer.text);
    const std::int64_t now = UtcMilliseconds(m_clock);
    m_counts.lastAnswer = answer.text;
    m_counts.lastAnswerAt = now;

    const int status = answer.status;
    const AnswerClass kind = ClassifyAnswer(status);
    if (kind == AnswerClass::Retry || status == 401 || status == 403 || status == 404) {
        retryLater(answer, *reply, now);
        changed();
        return;
    }
    if (kind == AnswerClass::Success) {
        if (!m_outbox.acknowledge(m_cursor, m_batch.lastSequence)) {
            report("InfluxDB: " + m_outbox.lastError());
        }
        m_counts.forwarded += m_batch.lines.size();
        consumePiece(m_batch.entries);
    } else if (m_batch.lines.size() == 1) {
        rejectLine(answer, *reply, now);
        consumePiece(m_batch.entries);
    } else {
        split();
    }
    m_batch = {};
    m_backoff.reset();
    m_counts.retryWait.reset();
    if (!m_failure.empty()) {
        m_failure.clear();
        report("InfluxDB: " + m_label + " reached again");
    }
    changed();
    schedule();
}

void InfluxForwarder::consumePiece(std::size_t entries) {
    if (m_pieces.empty()) {
        return;
    }
    if (m_pieces.back() > entries) {
        m_pieces.back() -= entries;
    } else {
        m_pieces.pop_back();
    }
}

void InfluxForwarder::split() {
    const std::size_t entries = m_batch.entries;
    consumePiece(entries);
    const std::size_t first = (entries + 1) / 2;
    m_pieces.push_back(entries - first);
    m_pieces.push_back(first);
}

void InfluxForwarder::rejectLine(const ReplyAnswer& answer, const QNetworkReply& reply,
                                 std::int64_t now) {
    const InfluxBatchLine& line = m_batch.lines.front();
    const std::string body = withoutSecrets(
        std::string(m_capture.body.constData(), static_cast<std::size_t>(m_capture.body.size())));
    bool written =
        m_outbox.reject(m_cursor, rejectedEntry(line), {m_label, answer.text, body, now});
    if (written && m_batch.lastSequence > line.sequence) {
        written = m_outbox.acknowledge(m_cursor, m_batch.lastSequence);
    }
    if (!written) {
        report("InfluxDB: " + m_outbox.lastError());
    }
    ++m_counts.rejected;
    const std::string reason = serverReason(reply);
    report("InfluxDB: " + m_label + " refused a beacon (" + answer.text +
           (reason.empty() ? "" : ": " + reason) + "); it is kept in " +
           m_outbox.rejectedLogPath());
}

OutboxEntry InfluxForwarder::rejectedEntry(const InfluxBatchLine& line) {
    // The batch starts at the cursor: its entries are read again to find the line's.
    const std::uint64_t from = m_outbox.counts(m_cursor).next;
    if (line.sequence >= from) {
        for (OutboxEntry& entry : m_outbox.read(
                 m_cursor, static_cast<std::size_t>(line.sequence - from + 1), kBatchEntryBytes)) {
            if (entry.sequence == line.sequence) {
                return std::move(entry);
            }
        }
    }
    // Gone meanwhile: the line stands for it.
    return {line.sequence, std::string(m_batch.line(line))};
}

void InfluxForwarder::retryLater(const ReplyAnswer& answer, const QNetworkReply& reply,
                                 std::int64_t now) {
    const std::chrono::milliseconds wait =
        m_backoff.next(RetryAfterDelay(reply.rawHeader("Retry-After").toStdString(), now));
    m_counts.retryWait = wait;
    m_retryTimer.start(wait);

    const std::string reason = serverReason(reply);
    const std::string because = reason.empty() ? "" : " (" + reason + ")";
    std::string failure;
    std::string text;
    if (answer.status == kNoAnswer) {
        failure = "unreached";
        text = " not reached (" + answer.text + ")";
    } else if (answer.status == 401 || answer.status == 403) {
        failure = "login";
        text = " refused the login (" + answer.text + "): ";
        if (!m_options.token.empty()) {
            text += "check INFLUX_TOKEN";
        } else if (!m_options.user.empty() || !m_options.password.empty()) {
            text += "check INFLUX_USER and INFLUX_PASSWORD";
        } else {
            text += "set INFLUX_USER and INFLUX_PASSWORD (1.x) or INFLUX_TOKEN (2.x)";
        }
        text += " in conf.ini; nothing is lost";
    } else if (answer.status == 404) {
        failure = "missing";
        text = " answered " + answer.text + because +
               ": check that the database (db=) or the org and bucket of INFLUX_URL exist; "
               "nothing is lost";
    } else {
        failure = "answered";
        text = " answered " + answer.text + because;
    }
    if (failure != m_failure) {
        m_failure = failure;
        report("InfluxDB: " + m_label + text + "; trying again in " + WaitText(wait));
    }
}

std::string InfluxForwarder::withoutSecrets(std::string text) const {
    for (const std::string& secret : m_secrets) {
        for (std::size_t at = text.find(secret); at != std::string::npos;
             at = text.find(secret, at + 3)) {
            text.replace(at, secret.size(), "...");
        }
    }
    return text;
}

std::string InfluxForwarder::serverReason(const QNetworkReply& reply) const {
    QString reason = QString::fromUtf8(reply.rawHeader("X-Influxdb-Error"));
    if (reason.isEmpty()) {
        const QJsonObject object = QJsonDocument::fromJson(m_capture.body).object();
        reason = object.value(QStringLiteral("message")).toString();
        if (reason.isEmpty()) {
            reason = object.value(QStringLiteral("error")).toString();
        }
    }
    std::string text = reason.simplified().toStdString();
    if (text.size() > kReasonLimit) {
        text.resize(kReasonLimit);
        text += "...";
    }
    return withoutSecrets(std::move(text));
}

ForwardTargetCounts InfluxForwarder::counts() const {
    ForwardTargetCounts counts = m_counts;
    if (m_usable) {
        const OutboxCursorCounts cursor = m_outbox.counts(m_cursor);
        counts.waiting = cursor.waiting;
        counts.dropped = cursor.dropped;
        counts.damaged = cursor.damaged;
        counts.notQueued = cursor.notQueued;
    }
    if (!m_retryTimer.isActive()) {
        counts.retryWait.reset();
    }
    return counts;
}

std::string InfluxForwarder::toolTipText() const {
    return m_usable ? TargetCountsLine("InfluxDB", counts(), "sent") : std::string();
}

bool InfluxForwarder::isIdle() const {
    return !m_usable || (m_reply == nullptr && !m_retryTimer.isActive() &&
                         m_outbox.counts(m_cursor).waiting == 0);
}

}  // namespace zephyra
