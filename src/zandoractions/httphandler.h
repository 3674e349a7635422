#pragma once

#include <QNetworkAccessManager>
#include <QObject>
#include <QStringList>
#include <QTimer>
#include <functional>

class QNetworkReply;
class QNetworkRequest;

namespace Nortavex
{

// Called once, from the event loop, when a request ends: success is true when the reply ended
// without a network error; status is the HTTP status (0 when there is none).
typedef std::function<void(bool success, int status, QByteArray body)> HTTPCompletion;

// What one request in flight carries: the caller's completion and the optional time-out.
class HTTPDetails : public QObject
{
    Q_OBJECT

public:
    HTTPCompletion callback;
    QTimer timer;
};

// The core actions' one HTTP client: GET and POST with optional Basic authorisation, raw headers
// and a time-out. Redirects are not followed.
class HTTPHandler : public QObject
{
    Q_OBJECT

public:
    explicit HTTPHandler(QObject* parent = nullptr);
    ~HTTPHandler() override;

    void get(QString url, HTTPCompletion completion, int timeoutMs, const QString& user,
        const QString& password, const QStringList& headers);
    void post(QString url, QByteArray body, const QString& mimeType, HTTPCompletion completion, int timeoutMs,
        const QString& user, const QString& password, const QStringList& headers);

public slots:
    void finished(QNetworkReply* reply);

private:
    static QNetworkRequest buildRequest(
        const QString& url, const QString& user, const QString& password, const QStringList& headers);
    void track(QNetworkReply* reply, HTTPCompletion completion, int timeoutMs);

    QNetworkAccessManager m_manager;
};

} // namespace Nortavex

Q_DECLARE_METATYPE(Nortavex::HTTPDetails*)
