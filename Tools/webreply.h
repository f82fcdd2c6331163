#pragma once

// Rules every request of the web client follows, whichever manager sends it:
// redirects are never followed (a session stays on one host, and a reply
// keeps the address it was asked for), a reply larger than kMaxReplyBytes or
// slower than its deadline is aborted, and a reply counts as an answer only
// when it finished without a network error and with a 2xx status.

#include <QByteArray>
#include <QtGlobal>

class QNetworkAccessManager;
class QNetworkReply;

namespace WebReply
{
constexpr qint64 kMaxReplyBytes = 16 * 1024 * 1024;

// Makes the manager leave redirects to the caller.
void Configure(QNetworkAccessManager& manager);

// Watches a running reply: it is aborted when its size (announced or
// received) passes kMaxReplyBytes, and, with a positive nTimeoutMs, when it
// has not finished by then. Either way it finishes as a failure.
void Guard(QNetworkReply* pReply, int nTimeoutMs);

// True for a finished reply without a network error, with a status from 200
// to 299 and within the size limit.
bool IsGood(const QNetworkReply* pReply);
// Whether Guard aborted the reply for its deadline.
bool TimedOut(const QNetworkReply* pReply);

// The reply's bytes when it is good, else an empty array.
QByteArray ReadIfGood(QNetworkReply* pReply);
}  // namespace WebReply
