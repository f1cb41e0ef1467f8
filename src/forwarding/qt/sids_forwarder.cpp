// The SiDS sender over QNetworkAccessManager: one target per URL, run by its own driver, with
// the request in flight and the classification of its answer.
#include "forwarding/qt/sids_forwarder.h"

#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslCertificate>
#include <utility>

#include "core/clock.h"
#include "forwarding/qt/http_reply.h"
#include "forwarding/qt/outbox_driver.h"
#include "forwarding/queued_beacon.h"

namespace zephyra {

// The name shows the URL without user info, query or fragment and ends in 16 hex digits of a hash
// over the whole URL, so URLs differing only in hidden parts get cursors of their own without any
// credentials in the name.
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
    // Sixteen 4-bit digits of the 64-bit hash, the most significant first.
    for (int shift = 60; shift >= 0; shift -= 4) {
        name += "0123456789abcdef"[(hash >> shift) & 0xF];
    }
    return name;
}

/// One URL: posts the entry it is handed and classifies the answer.
class SidsForwarder::Target : public OutboxTarget {
public:
    // The driver is built last, after the members its target reports through; the label also
    // serves as the counts label.
    Target(SidsForwarder& sender, QUrl url, std::string label, Outbox& outbox,
           Outbox::CursorId cursor, const Clock& clock)
        : m_sender(sender),
          m_url(std::move(url)),
          m_driver(outbox, cursor, *this, clock, sender.m_options.retry,
                   {"SiDS", label, "SiDS " + label + ": ", "a frame", "forwarded"}, label, sender) {
    }
    ~Target() override {
        if (QNetworkReply* reply = std::exchange(m_reply, nullptr)) {
            // Disconnects the reply from the sender before aborting it, so that the abort's
            // signals reach no slot of the sender while the target is going away.
            QObject::disconnect(reply, nullptr, &m_sender, nullptr);
            reply->abort();
            delete reply;
        }
    }
    Target(const Target&) = delete;
    Target& operator=(const Target&) = delete;

    OutboxDriver& runner() { return m_driver; }
    const OutboxDriver& runner() const { return m_driver; }

    // The default pace: one entry per request, no overlap and no gathering.
    WritePace pace() const override { return {}; }
    // HTTP needs no connection, so the driver starts writing at once.
    bool connect() override { return true; }
    void write(std::vector<OutboxEntry> entries) override;

private:
    void onFinished();

    SidsForwarder& m_sender;
    QUrl m_url;
    QNetworkReply* m_reply = nullptr;
    OutboxEntry m_entry;  ///< the entry in flight
    ReplyCapture m_capture;
    OutboxDriver m_driver;
};

void SidsForwarder::Target::write(std::vector<OutboxEntry> entries) {
    // The pace allows one entry per write, so only the first is used; it is kept for the answer's
    // report.
    m_entry = std::move(entries.front());
    const ForwarderOptions& options = m_sender.m_options;
    QNetworkRequest request = SenderRequest(
        m_url, QByteArrayLiteral("application/x-www-form-urlencoded"), options.requestTimeout);
    // The configuration with the extra authorities is used only for https.
    if (m_sender.m_tls && m_url.scheme() == QLatin1String("https")) {
        request.setSslConfiguration(*m_sender.m_tls);
    }
    // A queued beacon becomes the form body; any other entry is posted as its bytes.
    const std::optional<QueuedBeacon> beacon = ParseQueuedBeaconEntry(m_entry.bytes);
    const std::string form =
        beacon ? SidsRequestBody(options.station, beacon->frame, beacon->rxMilliseconds)
               : m_entry.bytes;
    const QByteArray body(form.data(), static_cast<qsizetype>(form.size()));
    m_reply = m_sender.m_network.post(request, body);
    WatchReply(m_reply, &m_sender, m_capture, options.requestDeadline, [this] { onFinished(); });
}

void SidsForwarder::Target::onFinished() {
    // Taking the pointer makes a second finish return at once.
    QNetworkReply* const reply = std::exchange(m_reply, nullptr);
    if (reply == nullptr) {
        return;
    }
    // Deleted later, since this runs inside the reply's own signal.
    reply->deleteLater();
    const ReplyAnswer replyAnswer = FinishedReplyAnswer(*reply, m_capture);
    const int status = replyAnswer.status;
    const std::string& answer = replyAnswer.text;
    m_driver.answered(answer);

    switch (ClassifyAnswer(status)) {
        case AnswerClass::Success:
            m_driver.sent(m_entry.sequence);
            break;
        case AnswerClass::Rejected: {
            std::string body(m_capture.body.constData(),
                             static_cast<std::size_t>(m_capture.body.size()));
            // The captured body goes to the rejected log with the answer.
            m_driver.rejected(m_entry, {answer, answer, std::move(body)});
            break;
        }
        case AnswerClass::Retry:
            // Both failures share the key "failing", and connectionLost stays false because an
            // HTTP target never loses a connection.
            m_driver.retry(
                {status == kNoAnswer ? " not reached (" + answer + ")" : " answered " + answer,
                 "failing",
                 RetryAfterDelay(reply->rawHeader("Retry-After").toStdString(), m_driver.now()),
                 false});
            return;
    }
    // Only a success or a rejection gets here; settle() moves the cursor and sends the next entry.
    m_driver.settle();
}

SidsForwarder::SidsForwarder(Outbox& outbox, const std::vector<std::string>& urls,
                             const Clock& clock, ForwarderOptions options, QObject* parent)
    : QObject(parent), m_options(std::move(options)) {
    if (!m_options.caFile.empty()) {
        const QList<QSslCertificate> extra =
            QSslCertificate::fromPath(QString::fromStdString(m_options.caFile), QSsl::Pem,
                                      QSslCertificate::PatternSyntax::FixedString);
        if (extra.isEmpty()) {
            noteForStart("SiDS: no certificate could be read from " + m_options.caFile +
                         "; only the system's authorities are trusted");
        } else {
            QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
            // The file's certificates are added to the system's authorities, not put in their
            // place.
            tls.setCaCertificates(QSslConfiguration::systemCaCertificates() + extra);
            m_tls = tls;
        }
    }
    for (const std::string& text : urls) {
        QUrl url(QString::fromStdString(text), QUrl::StrictMode);
        const std::string label =
            url.toDisplayString(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment)
                .toStdString();
        const QString scheme = url.scheme();
        if (!url.isValid() || url.host().isEmpty() ||
            (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
            noteForStart("SiDS: " + label + " is not an http or https URL; nothing is sent there");
            continue;
        }
        // Each URL has its own cursor, so a failing URL holds back no other.
        const std::optional<Outbox::CursorId> cursor = outbox.openCursor(SidsCursorName(text));
        if (!cursor) {
            noteForStart("SiDS: nothing is sent to " + label + ": " + outbox.lastError());
            continue;
        }
        m_targets.push_back(
            std::make_unique<Target>(*this, std::move(url), label, outbox, *cursor, clock));
    }
}

// Defaulted here, where Target is a complete type for the unique_ptr.
SidsForwarder::~SidsForwarder() = default;

void SidsForwarder::start() {
    // The setup notes are told first, once a status callback can have been set.
    tellSetupNotes();
    for (const auto& target : m_targets) {
        target->runner().start();
    }
    changed();
}

void SidsForwarder::wake() {
    for (const auto& target : m_targets) {
        target->runner().wake();
    }
    changed();
}

std::vector<ForwardTargetCounts> SidsForwarder::counts() const {
    std::vector<ForwardTargetCounts> all;
    all.reserve(m_targets.size());
    for (const auto& target : m_targets) {
        all.push_back(target->runner().counts());
    }
    return all;
}

std::vector<Outbox::CursorId> SidsForwarder::cursors() const {
    std::vector<Outbox::CursorId> all;
    all.reserve(m_targets.size());
    for (const auto& target : m_targets) {
        // Every Target is built with an opened cursor, so this optional always has a value.
        all.push_back(*target->runner().cursor());
    }
    return all;
}

std::string SidsForwarder::toolTipText() const {
    std::string text;
    for (const auto& target : m_targets) {
        if (!text.empty()) {
            text += '\n';
        }
        text += target->runner().toolTipLine();
    }
    return text;
}

bool SidsForwarder::isIdle() const {
    // With no targets the sender is idle.
    for (const auto& target : m_targets) {
        if (!target->runner().isIdle()) {
            return false;
        }
    }
    return true;
}

}  // namespace zephyra
