#include "httphandler.h"

#include "zandoractionslogging.h"
#include <QDebug>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>

namespace Nortavex
{

namespace
{
    const char* const DetailsProperty = "callback";
}

HTTPHandler::HTTPHandler(QObject* parent)
    : QObject(parent)
{
    // Once per process, under the name the reply property is read with.
    static const int registered = qRegisterMetaType<Nortavex::HTTPDetails*>("Nortavex::HTTPDetails*");
    Q_UNUSED(registered)
    connect(&m_manager, &QNetworkAccessManager::finished, this, &HTTPHandler::finished);
}

HTTPHandler::~HTTPHandler()
{
    // Requests still in flight go with the manager; their details would otherwise be left behind.
    disconnect(&m_manager, nullptr, this, nullptr);
    for (QNetworkReply* reply : m_manager.findChildren<QNetworkReply*>()) {
        delete qvariant_cast<HTTPDetails*>(reply->property(DetailsProperty));
        reply->setProperty(DetailsProperty, QVariant());
    }
}

QNetworkRequest HTTPHandler::buildRequest(
    const QString& url, const QString& user, const QString& password, const QStringList& headers)
{
    QNetworkRequest request { QUrl() };
    // Qt's own redirect policy would follow; the answer is reported as it came.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    if (!user.isEmpty())
        request.setRawHeader(
            "Authorization", "Basic " + QStringLiteral("%1:%2").arg(user, password).toLatin1().toBase64());
    for (const QString& header : headers) {
        const int colon = header.indexOf(QLatin1Char(':'));
        if (colon < 1)
            continue;
        request.setRawHeader(header.left(colon).trimmed().toUtf8(), header.mid(colon + 1).trimmed().toUtf8());
    }
    request.setUrl(QUrl(url, QUrl::TolerantMode));
    return request;
}

void HTTPHandler::track(QNetworkReply* reply, HTTPCompletion completion, int timeoutMs)
{
    auto* details = new HTTPDetails;
    details->callback = std::move(completion);
    reply->setProperty(DetailsProperty, QVariant::fromValue(details));
    if (timeoutMs > 0) {
        details->timer.setSingleShot(true);
        connect(&details->timer, &QTimer::timeout, reply, &QNetworkReply::abort);
        details->timer.start(timeoutMs);
    }
}

void HTTPHandler::get(QString url, HTTPCompletion completion, int timeoutMs, const QString& user,
    const QString& password, const QStringList& headers)
{
    QNetworkReply* reply = m_manager.get(buildRequest(url, user, password, headers));
    track(reply, std::move(completion), timeoutMs);
}

void HTTPHandler::post(QString url, QByteArray body, const QString& mimeType, HTTPCompletion completion,
    int timeoutMs, const QString& user, const QString& password, const QStringList& headers)
{
    QNetworkRequest request = buildRequest(url, user, password, headers);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QVariant(mimeType));
    QNetworkReply* reply = m_manager.post(request, body);
    track(reply, std::move(completion), timeoutMs);
}

void HTTPHandler::finished(QNetworkReply* reply)
{
    qCDebug(lcZandorActions) << "HTTPHandler::finished";
    if (!reply)
        return;
    auto* details = qobject_cast<HTTPDetails*>(qvariant_cast<QObject*>(reply->property(DetailsProperty)));
    if (!details) {
        reply->deleteLater();
        return;
    }
    reply->setProperty(DetailsProperty, QVariant());
    // An aborted reply is closed and has nothing left to read.
    const QByteArray body = reply->isOpen() ? reply->readAll() : QByteArray();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const bool success = reply->error() == QNetworkReply::NoError;
    details->timer.stop();
    // Taken out first: the completion may drop whatever owns this handler.
    HTTPCompletion callback = std::move(details->callback);
    details->deleteLater();
    reply->deleteLater();
    if (callback)
        callback(success, status, body);
}

} // namespace Nortavex
