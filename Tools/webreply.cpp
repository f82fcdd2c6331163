/*
 * Enforces the reply rules with marks kept on the reply itself. Guard watches size and time and
 * aborts through one helper, which records the reason as a dynamic property. IsGood and TimedOut
 * read those properties later, and ReadIfGood builds on IsGood.
 */
#include "Tools/webreply.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

namespace
{
constexpr const char* kOversizeProperty = "hvReplyOversize";
constexpr const char* kTimedOutProperty = "hvReplyTimedOut";

void AbortWith(QNetworkReply* pReply, const char* szReason)
{
    if (!pReply->isRunning())
        return;
    // abort() emits finished() itself, so the reason must be set first for its handlers to see it.
    pReply->setProperty(szReason, true);
    pReply->abort();
}
}  // namespace

namespace WebReply
{
void Configure(QNetworkAccessManager& manager)
{
    manager.setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
}

void Guard(QNetworkReply* pReply, int nTimeoutMs)
{
    const auto checkSize = [pReply](qint64 nReceived, qint64 nTotal)
    {
        // An unknown total arrives as -1 and passes; exactly 16777216 bytes pass, one more aborts.
        if (nReceived > kMaxReplyBytes || nTotal > kMaxReplyBytes)
            AbortWith(pReply, kOversizeProperty);
    };
    QObject::connect(pReply, &QNetworkReply::downloadProgress, pReply, checkSize);
    QObject::connect(pReply, &QNetworkReply::metaDataChanged, pReply,
                     [pReply, checkSize]
                     {
                         const QVariant length =
                             pReply->header(QNetworkRequest::ContentLengthHeader);
                         if (length.isValid())
                             checkSize(0, length.toLongLong());
                     });
    // With the reply as context, the timer dies with it.
    if (nTimeoutMs > 0)
        QTimer::singleShot(nTimeoutMs, pReply, [pReply] { AbortWith(pReply, kTimedOutProperty); });
}

bool IsGood(const QNetworkReply* pReply)
{
    if (!pReply->isFinished() || pReply->error() != QNetworkReply::NoError)
        return false;
    if (pReply->property(kOversizeProperty).toBool() ||
        pReply->property(kTimedOutProperty).toBool())
        return false;
    if (pReply->bytesAvailable() > kMaxReplyBytes)
        return false;
    // Without an HTTP status this gives 0 and fails the range test, as does a 302 left unfollowed.
    const int nStatus = pReply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    return nStatus >= 200 && nStatus <= 299;
}

bool TimedOut(const QNetworkReply* pReply)
{
    return pReply->property(kTimedOutProperty).toBool();
}

QByteArray ReadIfGood(QNetworkReply* pReply)
{
    return IsGood(pReply) ? pReply->readAll() : QByteArray();
}
}  // namespace WebReply
