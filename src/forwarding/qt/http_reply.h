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

/// The part of an answer's body that is kept. Once the status and this much of the body are
/// in, the reply is ended: the rest is never read, and the status decides.
inline constexpr qsizetype kAnswerLimit = 4096;

/// A POST request of a sender to `url`: the body's `contentType`, the program's User-Agent,
/// redirections not followed, and no answer within `timeout` counted as none.
QNetworkRequest SenderRequest(const QUrl& url, const QByteArray& contentType,
                              std::chrono::milliseconds timeout);

/// What a request gathers until its answer is complete.
struct ReplyCapture {
    QByteArray body;       ///< the first kAnswerLimit bytes of the answer's body
    std::string tlsError;  ///< why the server's certificate was refused, when it was
    bool cut = false;      ///< the reply was ended after kAnswerLimit bytes of the body
    std::chrono::milliseconds deadline{0};  ///< the time the whole request was given
    bool overdue = false;                   ///< the reply was ended at that deadline
};

/// Gathers the body and the TLS error of `reply` in `capture` and calls `finished` once, when
/// the answer is complete, when the reply was ended after the status and kAnswerLimit bytes of
/// the body, or when `deadline` passed since the call. Qt holds no more than kAnswerLimit bytes
/// of the answer at a time. The connections end with `context` or the reply; `capture` must
/// live as long as they do.
void WatchReply(QNetworkReply* reply, QObject* context, ReplyCapture& capture,
                std::chrono::milliseconds deadline, std::function<void()> finished);

/// The answer of a finished reply.
struct ReplyAnswer {
    int status = kNoAnswer;  ///< the HTTP status; kNoAnswer when none came
    /// "204 No Content", "connection refused", "TLS handshake failed: <why>", ...
    std::string text;
};

/// Reads what is left of the body into `capture` and gives the answer of `reply`. A reply
/// ended at its deadline, or by the transfer timeout after its status came, got no answer; one
/// ended after kAnswerLimit bytes of the body has the answer of its status.
ReplyAnswer FinishedReplyAnswer(QNetworkReply& reply, ReplyCapture& capture);

}  // namespace zephyra
