#pragma once

#include <QAbstractSocket>
#include <QLoggingCategory>
#include <QObject>
#include <QUrl>

class QSslSocket;

Q_DECLARE_LOGGING_CATEGORY(nestLog)

namespace Nortavex
{

// The long-lived event stream of the Nest service: one HTTP/1.1 GET over TLS, a 307 followed, a
// 401 recognised, then the body cut into lines and events. While wanted it reconnects by itself:
// at once after a drop, after retryMs after a socket error.
class NestConnection : public QObject
{
    Q_OBJECT
public:
    struct Response {
        int status = 0;
        QString reason;
        QString location;
    };

    explicit NestConnection(QObject* parent = nullptr);
    ~NestConnection() override;

    void close();
    static bool readLine(QByteArray& buffer, QString& line);
    static bool parseHeaders(const QByteArray& head, Response& response);

    int state() const { return m_state; }
    QUrl url() const { return m_url; }
    // Delay before a reconnection after a socket error; tests shorten it.
    void setRetryMs(int ms) { m_retryMs = ms; }

signals:
    void opened();
    void closed();
    void failed(QString reason);
    void notAuthorized();
    void received(QString event, QString data);

public slots:
    void open(QUrl url);
    void actuallyOpen();
    void onConnected();
    void onDataAvailable();
    void onClosing();
    void onConnectionError(QAbstractSocket::SocketError e);

private:
    void dropSocket();

    bool m_reopen = false;
    QSslSocket* m_socket = nullptr;
    QUrl m_url;
    int m_state = 0;
    QByteArray m_buffer;
    QString m_event;
    QString m_data;
    int m_retryMs = 1000;
};

} // namespace Nortavex
