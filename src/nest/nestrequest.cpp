#include "nestrequest.h"

#include "nestconnection.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace Nortavex
{

NestRequest::NestRequest(QNetworkAccessManager* manager, QUrl url, Method method, QByteArray body,
    bool autoDelete, QObject* parent)
    : QObject(parent)
    , m_manager(manager)
    , m_url(std::move(url))
    , m_method(method)
    , m_body(std::move(body))
    , m_autoDelete(autoDelete)
{
}

void NestRequest::go(Completion completion)
{
    m_completion = std::move(completion);
    QNetworkRequest request(m_url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    // Redirects are followed here, so that a 307 keeps method and body.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    switch (m_method) {
    case Get:
        m_reply = m_manager->get(request);
        break;
    case Put:
        m_reply = m_manager->put(request, m_body);
        break;
    case Post:
        m_reply = m_manager->post(request, m_body);
        break;
    }
    if (!m_reply) {
        qCDebug(nestLog) << "NestRequest::go / no QNetworkReply generated.";
        report(Failure, QByteArray());
        return;
    }
    connect(m_reply, &QNetworkReply::finished, this, &NestRequest::onFinished);
    // A manager deleted with its owner takes the reply along without finishing it: an auto-deleting
    // request would otherwise wait for ever.
    QNetworkReply* reply = m_reply;
    connect(m_reply, &QObject::destroyed, this, [this, reply] {
        if (m_reply != reply)
            return;
        m_reply = nullptr;
        if (m_autoDelete)
            deleteLater();
    });
}

NestRequest::Status NestRequest::statusOf(int code)
{
    if (code == 0)
        return Success;
    if ((code >= 1 && code <= 199) || (code >= 401 && code <= 499))
        return ConnectionError;
    if (code >= 201 && code <= 299)
        return ContentError;
    return Failure;
}

void NestRequest::onFinished()
{
    if (!m_reply)
        return;
    const QByteArray data = m_reply->readAll();
    const int error = int(m_reply->error());
    const int http = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // Replies carry tokens and the address carries "auth": only status and size are logged.
    qCDebug(nestLog).noquote() << QStringLiteral("NestRequest::onFinshed / status %1, error %2, %3 bytes")
                                      .arg(http)
                                      .arg(error)
                                      .arg(data.size());
    QUrl redirect;
    if (http == 302 || http == 307) {
        const QVariant target = m_reply->attribute(QNetworkRequest::RedirectionTargetAttribute);
        if (target.isValid())
            redirect = m_url.resolved(target.toUrl());
    }
    m_reply->deleteLater();
    m_reply = nullptr;
    if (redirect.isValid()) {
        m_url = redirect;
        go(Completion(m_completion));
        return;
    }
    report(statusOf(error), data);
}

void NestRequest::report(Status status, const QByteArray& data)
{
    if (m_completion)
        m_completion(status, data);
    emit done(status, data);
    if (m_autoDelete)
        deleteLater();
}

} // namespace Nortavex
