#pragma once

#include <QByteArray>
#include <QObject>
#include <QUrl>
#include <functional>

class QNetworkAccessManager;
class QNetworkReply;

namespace Nortavex
{

// One HTTP request of the Nest client. It follows 302 and 307 redirects with the same method and
// body and reports only the final outcome, once.
class NestRequest : public QObject
{
    Q_OBJECT
public:
    enum Method { Get = 0, Put = 1, Post = 2 };
    enum Status { Success = 0, ConnectionError = 1, ContentError = 2, Failure = 3 };
    Q_ENUM(Status)
    typedef std::function<void(Status status, const QByteArray& data)> Completion;

    NestRequest(QNetworkAccessManager* manager, QUrl url, Method method, QByteArray body, bool autoDelete,
        QObject* parent = nullptr);

    void go(Completion completion);
    QUrl url() const { return m_url; }

    // The status group of a network error code.
    static Status statusOf(int networkError);

signals:
    void done(Nortavex::NestRequest::Status status, QByteArray data);

public slots:
    void onFinished();

private:
    void report(Status status, const QByteArray& data);

    QNetworkAccessManager* m_manager;
    QUrl m_url;
    Method m_method;
    QByteArray m_body;
    QNetworkReply* m_reply = nullptr;
    Completion m_completion;
    bool m_autoDelete;
};

} // namespace Nortavex
