// What the HTTP senders share about a request: how it is made, and the answer of a finished
// reply as the status line and the tooltip give it.
#pragma once

#include <QNetworkReply>
#include <QNetworkRequest>
#include <QObject>
#include <QUrl>
#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include "forwarding/retry_policy.h"

namespace zephyra {

/// The part of an answer's body that is kept; the rest is read and let go.
inline constexpr qsizetype kAnswerLimit = 4096;

/// A POST request of a sender to `url`: the body's `contentType`, the program's User-Agent,
/// redirections not followed, and no answer within `timeout` counted as none.
QNetworkRequest SenderRequest(const QUrl& url, const QByteArray& contentType,
                              std::chrono::milliseconds timeout);

/// What a request gathers until its answer is complete.
struct ReplyCapture {
    QByteArray body;       ///< the first kAnswerLimit bytes of the answer's body
    std::string tlsError;  ///< why the server's certificate was refused, when it was
};

/// Gathers the body and the TLS error of `reply` in `capture` and calls `finished` when the
/// answer is complete. The connections end with `context` or the reply; `capture` must live as
/// long as they do.
void WatchReply(QNetworkReply* reply, QObject* context, ReplyCapture& capture,
                std::function<void()> finished);

/// The answer of a finished reply.
struct ReplyAnswer {
    int status = kNoAnswer;  ///< the HTTP status; kNoAnswer when none came
    /// "204 No Content", "connection refused", "TLS handshake failed: <why>", ...
    std::string text;
};

/// Reads what is left of the body into `capture` and gives the answer of `reply`.
ReplyAnswer FinishedReplyAnswer(QNetworkReply& reply, ReplyCapture& capture);

}  // namespace zephyra
