#include "nestconnection.h"

#include <QRegularExpression>
#include <QSslSocket>
#include <QTimer>

Q_LOGGING_CATEGORY(nestLog, "zandor.nest")

namespace Nortavex
{

NestConnection::NestConnection(QObject* parent)
    : QObject(parent)
{
}

NestConnection::~NestConnection()
{
    close();
}

void NestConnection::open(QUrl url)
{
    m_reopen = true;
    m_url = url;
    actuallyOpen();
}

void NestConnection::close()
{
    m_reopen = false;
    dropSocket();
}

void NestConnection::dropSocket()
{
    if (!m_socket)
        return;
    // A socket the server has already closed was reported by onClosing.
    if (m_socket->state() == QAbstractSocket::ConnectedState && m_state == 2)
        emit closed();
    QSslSocket* socket = m_socket;
    m_socket = nullptr;
    socket->disconnect(this);
    socket->close();
    socket->deleteLater();
}

void NestConnection::actuallyOpen()
{
    dropSocket();
    m_socket = new QSslSocket;
    connect(m_socket, &QAbstractSocket::errorOccurred, this, &NestConnection::onConnectionError);
    connect(m_socket, &QSslSocket::connected, this, &NestConnection::onConnected);
    connect(m_socket, &QSslSocket::readyRead, this, &NestConnection::onDataAvailable);
    connect(m_socket, &QSslSocket::disconnected, this, &NestConnection::onClosing);
    const int port = m_url.port(m_url.scheme() == QLatin1String("https") ? 443 : 80);
    m_socket->connectToHostEncrypted(m_url.host(), quint16(port));
}

void NestConnection::onConnected()
{
    m_state = 1;
    m_buffer.clear();
    m_event.clear();
    m_data.clear();
    qCDebug(nestLog) << "NestConnection::onConnected";
    // The query carries the access token: it goes on the wire only, never to a log.
    const QString request
        = QStringLiteral("GET %1 HTTP/1.1\r\nHost: %2\r\nAccept: text/event-stream\r\n"
                         "Connection: keep-alive\r\n\r\n")
              .arg(m_url.path(QUrl::FullyEncoded) + QLatin1Char('?') + m_url.query(), m_url.host());
    m_socket->write(request.toUtf8());
}

void NestConnection::onDataAvailable()
{
    if (!m_socket)
        return;
    const QByteArray bytes = m_socket->readAll();
    qCDebug(nestLog).noquote()
        << QStringLiteral("NestConnection::onDataAvailable / %1 bytes").arg(bytes.size());
    m_buffer += bytes;
    if (m_state == 1) {
        const int end = m_buffer.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        const QByteArray head = m_buffer.left(end);
        m_buffer.remove(0, end + 4);
        Response response;
        if (parseHeaders(head, response)) {
            if (response.status == 200) {
                m_state = 2;
                emit opened();
            } else {
                open(QUrl(response.location, QUrl::TolerantMode));
                return;
            }
        } else {
            qCDebug(nestLog) << "NestConnection::onDataAvailable / error parsing";
            close();
            if (response.status == 401) {
                m_reopen = false;
                emit failed(QStringLiteral("Not Authorized"));
                emit notAuthorized();
            } else {
                emit failed(QStringLiteral("Could not parse headers."));
            }
            return;
        }
    }
    if (m_state != 2)
        return;
    QString line;
    while (readLine(m_buffer, line)) {
        if (line.startsWith(QLatin1Char(':')))
            continue;
        if (line.startsWith(QLatin1String("event: "))) {
            m_event = line.mid(7).trimmed();
            continue;
        }
        if (line.startsWith(QLatin1String("data: ")))
            m_data += line.mid(6);
        if (line.isEmpty() && !m_event.isEmpty() && !m_data.isEmpty()) {
            const QString event = m_event;
            const QString data = m_data;
            m_event.clear();
            m_data.clear();
            emit received(event, data);
            // A receiver may have closed or reopened the stream.
            if (!m_socket || m_state != 2)
                return;
        }
    }
}

bool NestConnection::readLine(QByteArray& buffer, QString& line)
{
    int at = buffer.indexOf("\r\n");
    int length = 2;
    if (at < 0) {
        length = 1;
        at = buffer.indexOf('\n');
        if (at < 0)
            at = buffer.indexOf('\r');
        if (at < 0)
            return false;
    }
    line = QString::fromUtf8(buffer.constData(), at);
    buffer.remove(0, at + length);
    return true;
}

bool NestConnection::parseHeaders(const QByteArray& head, Response& response)
{
    const QStringList lines = QString::fromUtf8(head).split(QStringLiteral("\r\n"));
    if (lines.size() < 2)
        return false;
    static const QRegularExpression statusLine(QStringLiteral("^HTTP/1\\.1 (\\d+) (.+)$"));
    const QRegularExpressionMatch match = statusLine.match(lines.first());
    if (!match.hasMatch())
        return false;
    response.status = match.captured(1).toInt();
    response.reason = match.captured(2);
    for (const QString& line : lines)
        if (line.startsWith(QLatin1String("Location: ")))
            response.location = line.mid(10).trimmed();
    return response.status == 200 || (response.status == 307 && !response.location.isEmpty());
}

void NestConnection::onClosing()
{
    qCDebug(nestLog) << "NestConnection::onClosing";
    if (m_state == 2)
        emit closed();
    if (m_reopen)
        actuallyOpen();
}

void NestConnection::onConnectionError(QAbstractSocket::SocketError e)
{
    qCDebug(nestLog).noquote() << QStringLiteral("NestConnection::onConnectionError / %1").arg(int(e));
    if (m_reopen)
        QTimer::singleShot(m_retryMs, this, [this] {
            if (m_reopen)
                actuallyOpen();
        });
}

} // namespace Nortavex
