// The answer of an HTTP request in the words of the status line.
#include "forwarding/qt/http_reply.h"

#include <QSslError>
#include <array>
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
                std::function<void()> finished) {
    capture = {};
    ReplyCapture* const raw = &capture;
    QObject::connect(reply, &QNetworkReply::readyRead, context,
                     [raw, reply] { keep(*raw, reply->readAll()); });
    QObject::connect(reply, &QNetworkReply::sslErrors, context,
                     [raw](const QList<QSslError>& errors) {
                         if (!errors.isEmpty()) {
                             raw->tlsError = errors.front().errorString().toStdString();
                         }
                     });
    QObject::connect(reply, &QNetworkReply::finished, context, std::move(finished));
}

ReplyAnswer FinishedReplyAnswer(QNetworkReply& reply, ReplyCapture& capture) {
    if (reply.isOpen()) {
        keep(capture, reply.readAll());
    }
    ReplyAnswer answer;
    const QVariant status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid()) {
        answer.text = networkFailureText(reply.error(), capture.tlsError);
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
