// The InfluxDB sender over QNetworkAccessManager: the batch in flight, its lines and their
// secrets, and the pieces of a batch that InfluxDB refused, sent again half by half.
#include "forwarding/qt/influx_forwarder.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>
#include <QUrlQuery>
#include <algorithm>
#include <array>
#include <optional>
#include <utility>

#include "core/text.h"
#include "forwarding/qt/http_reply.h"
#include "forwarding/qt/outbox_driver.h"

namespace zephyra {

namespace {

/// The most bytes of outbox entries read for one batch.
constexpr std::size_t kBatchEntryBytes = 8 * kMebibyte;
/// The longest server reason a status text gives.
constexpr std::size_t kReasonLimit = 200;

/// The query items whose values are secrets.
constexpr std::array<std::string_view, 4> kSecretQueryKeys{"u", "p", "password", "token"};

// Matches the key after ASCII lowercasing, so "Token" or "P" count as secret keys just as "token"
// and "p" do.
bool isSecretQueryKey(const QString& key) {
    const std::string lower = LowerAscii(key.toStdString());
    return std::find(kSecretQueryKeys.begin(), kSecretQueryKeys.end(), lower) !=
           kSecretQueryKeys.end();
}

/// The values of the secret query items of `url` as they are written and decoded.
std::vector<std::string> querySecrets(const QUrl& url) {
    // Each secret value goes in twice, once as written in the URL and once percent-decoded; a
    // value "a%40b" gives both "a%40b" and "a@b", so withoutSecrets() masks whichever form a
    // server echoes. Values with nothing to decode give the same string twice, and empty values
    // are dropped later by the constructor.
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
    // Both spellings count as nanoseconds; any other value, including an empty one, makes the
    // constructor replace it with precision=ns.
    return precision == QLatin1String("ns") || precision == QLatin1String("n");
}

}  // namespace

// Keeps every query key and replaces only the secret values with "...", then drops the user info
// (login and password) and the fragment. The result can be shown and logged, and
// InfluxCursorName() builds on it.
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

// Built from the masked label, so two URLs that differ only in user info, fragment or secret query
// values open the same outbox cursor.
std::string InfluxCursorName(const std::string& url) {
    return "InfluxDB " + InfluxUrlLabel(url);
}

/// The InfluxDB server: the URL and login, the batch in flight and the pieces of a batch that
/// InfluxDB refused, sent again half by half.
class InfluxForwarder::Target : public OutboxTarget {
public:
    Target(InfluxForwarder& sender, Outbox& outbox, InfluxOptions options, const Clock& clock);
    ~Target() override;
    Target(const Target&) = delete;
    Target& operator=(const Target&) = delete;

    OutboxDriver& runner() { return *m_driver; }
    const OutboxDriver& runner() const { return *m_driver; }
    bool usable() const { return m_usable; }

    WritePace pace() const override;
    bool connect() override { return true; }
    void write(std::vector<OutboxEntry> entries) override;

private:
    void onFinished();
    /// The batch in flight was taken or refused for good: the next piece of a split follows.
    void consumePiece(std::size_t entries);
    /// Splits the batch in flight in halves, sent one after the other.
    void split();
    /// Reports every entry of the batch in flight but the refused line's as taken or passed.
    void reportBatch(bool taken);
    void retryLater(const ReplyAnswer& answer, const QNetworkReply& reply);
    /// `text` without any secret of the settings in it (a server may repeat what it was sent).
    std::string withoutSecrets(std::string text) const;
    /// A short reason given by the server: InfluxDB 1.x's X-Influxdb-Error header, the
    /// "message" or "error" of a JSON body, or nothing.
    std::string serverReason(const QNetworkReply& reply) const;

    InfluxForwarder& m_sender;
    InfluxOptions m_options;
    QUrl m_writeUrl;
    QByteArray m_authorization;  ///< the Authorization header; empty: none
    std::vector<std::string> m_secrets;
    std::string m_label;
    bool m_usable = false;

    QNetworkAccessManager m_network;
    QNetworkReply* m_reply = nullptr;
    InfluxBatch m_batch;                     ///< the batch in flight
    std::vector<std::uint64_t> m_sequences;  ///< the entries of the batch in flight
    OutboxEntry m_lineEntry;                 ///< the entry of its line, when it has one line
    ReplyCapture m_capture;
    /// The pieces of a split batch still to send, as counts of entries, the next one last.
    std::vector<std::size_t> m_pieces;
    std::unique_ptr<OutboxDriver> m_driver;
};

InfluxForwarder::Target::Target(InfluxForwarder& sender, Outbox& outbox, InfluxOptions options,
                                const Clock& clock)
    : m_sender(sender), m_options(std::move(options)), m_label(InfluxUrlLabel(m_options.url)) {
    // Parsed in StrictMode here, whereas InfluxUrlLabel() parses leniently; a URL that fails
    // strictly is reported as unusable below, under its lenient label.
    QUrl url(QString::fromStdString(m_options.url), QUrl::StrictMode);
    // All secrets are gathered before the first withoutSecrets() call further down, which masks
    // the precision warning.
    m_secrets = querySecrets(url);
    for (const std::string* secret : {&m_options.token, &m_options.password}) {
        m_secrets.push_back(*secret);
    }
    m_secrets.push_back(url.password(QUrl::FullyDecoded).toStdString());
    m_secrets.push_back(url.password(QUrl::FullyEncoded).toStdString());
    // A token wins over user and password: with both set, only the "Token" header is sent.
    if (!m_options.token.empty()) {
        m_authorization = "Token " + QByteArray::fromStdString(m_options.token);
    } else if (!m_options.user.empty() || !m_options.password.empty()) {
        const QByteArray login =
            QByteArray::fromStdString(m_options.user + ":" + m_options.password).toBase64();
        // The Base64 login is itself a secret, because it is all a reader needs to recover user
        // and password from an echoed Authorization header.
        m_secrets.push_back(login.toStdString());
        m_authorization = "Basic " + login;
    }
    // An empty secret would be found at every position, and withoutSecrets() would keep inserting
    // "..." without end, so empty strings are removed.
    std::erase(m_secrets, std::string());

    std::optional<Outbox::CursorId> cursor;
    const QString scheme = url.scheme();
    // With a bad URL no cursor is opened, so m_usable stays false; the driver is still built, with
    // no cursor.
    if (!url.isValid() || url.host().isEmpty() ||
        (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
        m_sender.noteForStart("InfluxDB: " + m_label +
                              " is not an http or https URL; nothing is written");
    } else {
        // The lines carry nanoseconds.
        QUrlQuery query(url);
        // Any precision other than ns is removed and replaced, so the URL always ends with exactly
        // one precision=ns.
        if (!query.hasQueryItem(QStringLiteral("precision"))) {
            query.addQueryItem(QStringLiteral("precision"), QStringLiteral("ns"));
        } else if (const QString precision = query.queryItemValue(QStringLiteral("precision"));
                   !isNanoseconds(precision)) {
            m_sender.noteForStart("InfluxDB: INFLUX_URL asks for precision=" +
                                  withoutSecrets(precision.toStdString()) +
                                  ", but beacon times are nanoseconds: precision=ns is used");
            query.removeAllQueryItems(QStringLiteral("precision"));
            query.addQueryItem(QStringLiteral("precision"), QStringLiteral("ns"));
        }
        url.setQuery(query);
        m_writeUrl = url;
        // The cursor is named after the configured URL, not m_writeUrl, so adding or changing
        // precision= never moves the cursor.
        cursor = outbox.openCursor(InfluxCursorName(m_options.url));
        if (!cursor) {
            m_sender.noteForStart("InfluxDB: nothing is written to " + m_label + ": " +
                                  outbox.lastError());
        }
    }
    m_usable = cursor.has_value();
    // The driver is created last because it holds *this as its target, and the other members must
    // be set first.
    m_driver = std::make_unique<OutboxDriver>(
        outbox, cursor, *this, clock, m_options.retry,
        DriverTexts{"InfluxDB", m_label, "InfluxDB: ", "a beacon", "sent"}, m_label, sender);
}

InfluxForwarder::Target::~Target() {
    // Disconnecting from m_sender first means the finished signal that abort() may emit reaches
    // none of the lambdas of WatchReply(), which capture this. The deadline timer is a child of
    // the reply and goes with it.
    if (QNetworkReply* reply = std::exchange(m_reply, nullptr)) {
        QObject::disconnect(reply, nullptr, &m_sender, nullptr);
        reply->abort();
        delete reply;
    }
}

WritePace InfluxForwarder::Target::pace() const {
    WritePace pace;
    // While a split is pending, the next batch is exactly the next piece and leaves without
    // waiting for more entries.
    pace.entries = m_pieces.empty() ? m_options.batchLines : m_pieces.back();
    pace.bytes = kBatchEntryBytes;
    // The pieces of a split batch go at once.
    pace.gather = m_pieces.empty() ? m_options.gatherTime : std::chrono::milliseconds(0);
    return pace;
}

void InfluxForwarder::Target::write(std::vector<OutboxEntry> entries) {
    // m_batch.entries, not entries.size(), is the count that consumePiece() later takes off the
    // current piece.
    m_batch = MakeInfluxBatch(entries, m_options.station);
    m_sequences.clear();
    for (const OutboxEntry& entry : entries) {
        m_sequences.push_back(entry.sequence);
    }
    // A batch without lines sends no request; its entries are all reported as passed at once.
    if (m_batch.lines.empty()) {
        // Nothing among them for InfluxDB: passed without a request.
        reportBatch(true);
        consumePiece(m_batch.entries);
        m_batch = {};
        return;
    }
    m_lineEntry = {};
    // The entry is kept only for a one-line batch, because only then can a refusal be pinned to
    // one entry for rejected(). The move is safe because `entries` is this call's own copy.
    if (m_batch.lines.size() == 1) {
        for (OutboxEntry& entry : entries) {
            if (entry.sequence == m_batch.lines.front().sequence) {
                m_lineEntry = std::move(entry);
            }
        }
    }

    QNetworkRequest request = SenderRequest(
        m_writeUrl, QByteArrayLiteral("text/plain; charset=utf-8"), m_options.requestTimeout);
    if (!m_authorization.isEmpty()) {
        request.setRawHeader(QByteArrayLiteral("Authorization"), m_authorization);
    }
    m_reply = m_network.post(request, QByteArray::fromStdString(m_batch.body));
    // WatchReply() resets m_capture, so nothing from the previous request is carried over.
    WatchReply(m_reply, &m_sender, m_capture, m_options.requestDeadline, [this] { onFinished(); });
}

void InfluxForwarder::Target::reportBatch(bool taken) {
    // Walks the lines and the sequences together and relies on the lines being in the same order.
    // Example: sequences 5, 6, 7 with lines for 5 and 7, when taken, give sent(5), passed(6),
    // sent(7). When not taken, the line's entry gets no report here; onFinished() reports it
    // through rejected().
    auto line = m_batch.lines.begin();
    for (const std::uint64_t sequence : m_sequences) {
        const bool hasLine = line != m_batch.lines.end() && line->sequence == sequence;
        if (hasLine) {
            ++line;
        }
        if (hasLine && taken) {
            m_driver->sent(sequence);
        } else if (!hasLine) {
            m_driver->passed(sequence);
        }
    }
}

void InfluxForwarder::Target::onFinished() {
    // Clearing m_reply first makes a second call a no-op. deleteLater() is used because this runs
    // from the reply's own finished signal.
    QNetworkReply* const reply = std::exchange(m_reply, nullptr);
    if (reply == nullptr) {
        return;
    }
    reply->deleteLater();
    ReplyAnswer answer = FinishedReplyAnswer(*reply, m_capture);
    // The text is masked before the driver sees it, since a server may repeat the URL or the
    // login.
    answer.text = withoutSecrets(answer.text);
    m_driver->answered(answer.text);

    const int status = answer.status;
    const AnswerClass kind = ClassifyAnswer(status);
    // Wrong login (401, 403) or a missing database (404) is retried instead of rejected, so no
    // entry is dropped for a settings problem.
    if (kind == AnswerClass::Retry || status == 401 || status == 403 || status == 404) {
        retryLater(answer, *reply);
        return;
    }
    if (kind == AnswerClass::Success) {
        reportBatch(true);
        consumePiece(m_batch.entries);
    } else if (m_batch.lines.size() == 1) {
        const std::string body = withoutSecrets(std::string(
            m_capture.body.constData(), static_cast<std::size_t>(m_capture.body.size())));
        const std::string reason = serverReason(*reply);
        reportBatch(false);
        m_driver->rejected(
            m_lineEntry, {answer.text, answer.text + (reason.empty() ? "" : ": " + reason), body});
        consumePiece(m_batch.entries);
    } else {
        // A refused batch of several lines is halved and resent, and settle() is skipped. Repeated
        // halving ends in one-line batches, which the branch above rejects one at a time.
        split();
        m_batch = {};
        m_driver->resend();
        return;
    }
    m_batch = {};
    m_driver->settle();
}

void InfluxForwarder::Target::consumePiece(std::size_t entries) {
    // m_pieces works as a stack whose back is the next piece. A batch that covered fewer entries
    // than its piece shrinks the piece instead of removing it.
    if (m_pieces.empty()) {
        return;
    }
    if (m_pieces.back() > entries) {
        m_pieces.back() -= entries;
    } else {
        m_pieces.pop_back();
    }
}

void InfluxForwarder::Target::split() {
    const std::size_t entries = m_batch.entries;
    consumePiece(entries);
    // The first half takes the odd entry: 5 entries push 2 and then 3, so 3 go next and 2 after
    // them. consumePiece() first removes the piece now being split, so the halves take its place.
    const std::size_t first = (entries + 1) / 2;
    m_pieces.push_back(entries - first);
    m_pieces.push_back(first);
}

void InfluxForwarder::Target::retryLater(const ReplyAnswer& answer, const QNetworkReply& reply) {
    const std::string reason = serverReason(reply);
    const std::string because = reason.empty() ? "" : " (" + reason + ")";
    RetryReport report;
    report.retryAfter =
        RetryAfterDelay(reply.rawHeader("Retry-After").toStdString(), m_driver->now());
    // kNoAnswer covers deadlines, timeouts and network failures; the keys give each kind of
    // failure its own report.
    if (answer.status == kNoAnswer) {
        report.key = "unreached";
        report.text = " not reached (" + answer.text + ")";
    } else if (answer.status == 401 || answer.status == 403) {
        report.key = "login";
        report.text = " refused the login (" + answer.text + "): ";
        if (!m_options.token.empty()) {
            report.text += "check INFLUX_TOKEN";
        } else if (!m_options.user.empty() || !m_options.password.empty()) {
            report.text += "check INFLUX_USER and INFLUX_PASSWORD";
        } else {
            report.text += "set INFLUX_USER and INFLUX_PASSWORD (1.x) or INFLUX_TOKEN (2.x)";
        }
        report.text += " in conf.ini; nothing is lost";
    } else if (answer.status == 404) {
        report.key = "missing";
        report.text = " answered " + answer.text + because +
                      ": check that the database (db=) or the org and bucket of INFLUX_URL "
                      "exist; nothing is lost";
    } else {
        report.key = "answered";
        report.text = " answered " + answer.text + because;
    }
    m_driver->retry(report);
}

std::string InfluxForwarder::Target::withoutSecrets(std::string text) const {
    for (const std::string& secret : m_secrets) {
        for (std::size_t at = text.find(secret); at != std::string::npos;
             at = text.find(secret, at + 3)) {
            text.replace(at, secret.size(), "...");
        }
    }
    return text;
}

std::string InfluxForwarder::Target::serverReason(const QNetworkReply& reply) const {
    // The X-Influxdb-Error header takes precedence. Otherwise "message" and then "error" are read
    // from the JSON body; a body that is not a JSON object gives an empty reason.
    QString reason = QString::fromUtf8(reply.rawHeader("X-Influxdb-Error"));
    if (reason.isEmpty()) {
        const QJsonObject object = QJsonDocument::fromJson(m_capture.body).object();
        reason = object.value(QStringLiteral("message")).toString();
        if (reason.isEmpty()) {
            reason = object.value(QStringLiteral("error")).toString();
        }
    }
    std::string text = reason.simplified().toStdString();
    // Cut to kReasonLimit bytes with "..." added, and masked afterwards, like every other text
    // taken from the server.
    if (text.size() > kReasonLimit) {
        text.resize(kReasonLimit);
        text += "...";
    }
    return withoutSecrets(std::move(text));
}

InfluxForwarder::InfluxForwarder(Outbox& outbox, InfluxOptions options, const Clock& clock,
                                 QObject* parent)
    : QObject(parent),
      m_target(std::make_unique<Target>(*this, outbox, std::move(options), clock)) {}

InfluxForwarder::~InfluxForwarder() = default;

void InfluxForwarder::start() {
    // Notes gathered by the constructor, such as a bad URL or a replaced precision, are told
    // before the driver starts.
    tellSetupNotes();
    m_target->runner().start();
    changed();
}

void InfluxForwarder::wake() {
    m_target->runner().wake();
    changed();
}

bool InfluxForwarder::usable() const {
    return m_target->usable();
}

ForwardTargetCounts InfluxForwarder::counts() const {
    return m_target->runner().counts();
}

std::string InfluxForwarder::toolTipText() const {
    // An unusable sender adds no line to the tooltip.
    return usable() ? m_target->runner().toolTipLine() : std::string();
}

bool InfluxForwarder::isIdle() const {
    return m_target->runner().isIdle();
}

}  // namespace zephyra
