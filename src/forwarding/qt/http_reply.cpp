// The answer of an HTTP request in the words of the status line.
#include "forwarding/qt/http_reply.h"

#include <QSslError>
#include <QTimer>
#include <array>
#include <memory>
#include <utility>

#include "core/text.h"
#include "core/version.h"

namespace zephyra {

namespace {

struct NetworkFailure {
    QNetworkReply::NetworkError error;
    std::string_view text;
};

constexpr std::array<NetworkFailure, 9> kNetworkFailures{{
    {QNetworkReply::ConnectionRefusedError, "connection refused"},
    {QNetworkReply::RemoteHostClosedError, "connection closed by the server"},
    {QNetworkReply::HostNotFoundError, "host not found"},
    {QNetworkReply::TimeoutError, "no answer (timed out)"},
    {QNetworkReply::OperationCanceledError, "no answer (timed out)"},
    {QNetworkReply::SslHandshakeFailedError, "TLS handshake failed"},
    {QNetworkReply::TemporaryNetworkFailureError, "network unavailable"},
    {QNetworkReply::NetworkSessionFailedError, "network unavailable"},
    {QNetworkReply::ProxyConnectionRefusedError, "proxy refused the connection"},
}};

/// The answer of a request that got no HTTP status.
std::string networkFailureText(QNetworkReply::NetworkError error, const std::string& tlsError) {
    for (const NetworkFailure& failure : kNetworkFailures) {
        if (failure.error == error) {
            std::string text(failure.text);
            if (error == QNetworkReply::SslHandshakeFailedError && !tlsError.empty()) {
                text += ": " + tlsError;
            }
            return text;
        }
    }
    return "network error " + DecimalText(static_cast<int>(error));
}

void keep(ReplyCapture& capture, const QByteArray& data) {
    capture.body.append(data.left(kAnswerLimit - capture.body.size()));
}

}  // namespace

QNetworkRequest SenderRequest(const QUrl& url, const QByteArray& contentType,
                              std::chrono::milliseconds timeout) {
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, contentType);
    request.setHeader(
        QNetworkRequest::UserAgentHeader,
        QString::fromStdString(std::string(kProgramName) + "/" + std::string(kProgramVersion)));
    request.setTransferTimeout(static_cast<int>(timeout.count()));
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    return request;
}

void WatchReply(QNetworkReply* reply, QObject* context, ReplyCapture& capture,
                std::chrono::milliseconds deadline, std::function<void()> finished) {
    capture = {};
    capture.deadline = deadline;
    ReplyCapture* const raw = &capture;
    // Qt's network thread reads no further ahead than this: a body of any size takes no more
    // memory, and that thread waits for this one instead of heaping piece after piece on it.
    // The reply hands the bound on only once it has started the request, which it does from
    // the event loop: queued, the bound follows the start and comes before any answer. Given
    // again with the status, should the start come later.
    const auto bound = [reply] { reply->setReadBufferSize(kAnswerLimit); };
    QMetaObject::invokeMethod(reply, bound, Qt::QueuedConnection);
    QObject::connect(reply, &QNetworkReply::metaDataChanged, context, bound);

    // Whichever way the reply ends, `finished` is called once.
    auto done = std::make_shared<bool>(false);
    auto finishOnce = [done, finished = std::move(finished)] {
        if (!std::exchange(*done, true)) {
            finished();
        }
    };
    QObject::connect(reply, &QNetworkReply::readyRead, context, [raw, reply] {
        if (raw->cut) {
            return;  // ending: nothing more is read
        }
        keep(*raw, reply->readAll());
        if (raw->body.size() >= kAnswerLimit &&
            reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid()) {
            raw->cut = true;
            // From the event loop, not from inside the reply's own signal.
            QMetaObject::invokeMethod(reply, &QNetworkReply::abort, Qt::QueuedConnection);
        }
    });
    QObject::connect(reply, &QNetworkReply::sslErrors, context,
                     [raw](const QList<QSslError>& errors) {
                         if (!errors.isEmpty()) {
                             raw->tlsError = errors.front().errorString().toStdString();
                         }
                     });
    auto* const timer = new QTimer(reply);
    timer->setSingleShot(true);
    QObject::connect(timer, &QTimer::timeout, context, [raw, reply] {
        if (!reply->isFinished()) {
            raw->overdue = true;
            reply->abort();
        }
    });
    timer->start(deadline);
    QObject::connect(reply, &QNetworkReply::finished, context, finishOnce);
    if (reply->isFinished()) {
        // Finished before it was watched: its signal may be gone already.
        QMetaObject::invokeMethod(context, finishOnce, Qt::QueuedConnection);
    }
}

ReplyAnswer FinishedReplyAnswer(QNetworkReply& reply, ReplyCapture& capture) {
    if (reply.isOpen() && !capture.cut) {
        keep(capture, reply.readAll());
    }
    ReplyAnswer answer;
    if (capture.overdue) {
        answer.text = "no answer within " + WaitText(capture.deadline);
        return answer;
    }
    const QVariant status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // The transfer timeout ends a reply whose body stopped coming: no whole answer came.
    const QNetworkReply::NetworkError error = reply.error();
    const bool timedOut = !capture.cut && (error == QNetworkReply::OperationCanceledError ||
                                           error == QNetworkReply::TimeoutError);
    if (!status.isValid() || timedOut) {
        answer.text = networkFailureText(error, capture.tlsError);
        return answer;
    }
    answer.status = status.toInt();
    answer.text = DecimalText(answer.status);
    const std::string phrase = reply.attribute(QNetworkRequest::HttpReasonPhraseAttribute)
                                   .toString()
                                   .trimmed()
                                   .toStdString();
    if (!phrase.empty()) {
        answer.text += " " + phrase;
    }
    return answer;
}

}  // namespace zephyra
