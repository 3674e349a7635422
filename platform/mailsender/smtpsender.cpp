#include "mailsender/smtpsender.h"

#include "mailsender/mimepart.h"
#include "mailsender/smtpsession.h"

#include <QDateTime>
#include <QMutex>
#include <QUuid>
#include <curl/curl.h>
#include <mutex>

namespace Mailsender
{

namespace
{
    QMutex s_caMutex;
    QString s_caFile;

    void globalInit()
    {
        static std::once_flag once;
        std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    }

    QByteArray angle(const QString& address)
    {
        return "<" + address.trimmed().toUtf8() + ">";
    }

    // Header texts must not break the header block.
    QString oneLine(const QString& text)
    {
        QString line = text;
        line.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
        return line;
    }

    bool addPart(curl_mime* mime, const MimePart& part)
    {
        curl_mimepart* p = curl_mime_addpart(mime);
        const QByteArray data = part.content().toUtf8();
        const QByteArray type = part.mimeType() + "; charset=utf-8";
        return p && curl_mime_data(p, data.constData(), size_t(data.size())) == CURLE_OK
            && curl_mime_type(p, type.constData()) == CURLE_OK
            && curl_mime_encoder(p, "quoted-printable") == CURLE_OK;
    }

    struct Easy {
        CURL* curl = curl_easy_init();
        curl_slist* recipients = nullptr;
        curl_slist* headers = nullptr;
        curl_mime* mime = nullptr;
        ~Easy()
        {
            curl_slist_free_all(recipients);
            curl_slist_free_all(headers);
            curl_mime_free(mime);
            if (curl)
                curl_easy_cleanup(curl);
        }
    };

    // The connection part of an exchange, the same for a mail and for a session step: server,
    // TLS (peer and host always verified), time-outs, no proxy, and the login when asked.
    // libcurl keeps its own copies of the texts.
    void setUpConnection(
        CURL* curl, const SmtpServer& server, const SmtpTimeouts& timeouts, char* errorBuffer, bool withLogin)
    {
        const QByteArray url = (server.connectionType == 1 ? "smtps://" : "smtp://") + server.host.toUtf8()
            + ":" + QByteArray::number(server.port);
        curl_easy_setopt(curl, CURLOPT_URL, url.constData());
        curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorBuffer);
        curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(curl, CURLOPT_PROXY, "");
        curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, long(timeouts.connectMs));
        curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, long(timeouts.totalMs));
        curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
        if (server.connectionType == 2)
            curl_easy_setopt(curl, CURLOPT_USE_SSL, long(CURLUSESSL_ALL));
        QByteArray caFile;
        {
            QMutexLocker lock(&s_caMutex);
            caFile = s_caFile.toLocal8Bit();
        }
        if (!caFile.isEmpty())
            curl_easy_setopt(curl, CURLOPT_CAINFO, caFile.constData());
        if (withLogin && !server.user.isEmpty()) {
            const QByteArray user = server.user.toUtf8();
            const QByteArray password = server.password.toUtf8();
            curl_easy_setopt(curl, CURLOPT_USERNAME, user.constData());
            curl_easy_setopt(curl, CURLOPT_PASSWORD, password.constData());
        }
    }
} // namespace

QByteArray encodeHeaderText(const QString& text)
{
    const QString line = oneLine(text);
    bool ascii = true;
    for (const QChar c : line)
        ascii = ascii && c.unicode() >= 0x20 && c.unicode() < 0x7f;
    if (ascii)
        return line.toLatin1();
    return "=?UTF-8?B?" + line.toUtf8().toBase64() + "?=";
}

void setTrustedCaFileForTests(const QString& caFile)
{
    QMutexLocker lock(&s_caMutex);
    s_caFile = caFile;
}

bool sendMail(
    const SmtpServer& server, const MailMessage& message, QString* error, const SmtpTimeouts& timeouts)
{
    auto fail = [error](const QString& text) {
        if (error)
            *error = text;
        return false;
    };
    if (server.connectionType < 0 || server.connectionType > 2)
        return fail(QStringLiteral("unknown connection type"));
    if (server.host.isEmpty())
        return fail(QStringLiteral("no server"));
    if (message.recipients.isEmpty())
        return fail(QStringLiteral("no recipient"));
    globalInit();
    Easy easy;
    if (!easy.curl)
        return fail(QStringLiteral("could not start"));
    CURL* curl = easy.curl;
    char curlError[CURL_ERROR_SIZE] = { 0 };
    setUpConnection(curl, server, timeouts, curlError, true);
    const QByteArray from = angle(message.sender);
    curl_easy_setopt(curl, CURLOPT_MAIL_FROM, from.constData());
    QByteArray toHeader;
    for (const QString& recipient : message.recipients) {
        easy.recipients = curl_slist_append(easy.recipients, angle(recipient).constData());
        toHeader += (toHeader.isEmpty() ? "" : ", ") + oneLine(recipient.trimmed()).toUtf8();
    }
    curl_easy_setopt(curl, CURLOPT_MAIL_RCPT, easy.recipients);

    const QByteArray date = QDateTime::currentDateTime().toString(Qt::RFC2822Date).toLatin1();
    const QList<QByteArray> headers { "Date: " + date, "From: " + oneLine(message.sender.trimmed()).toUtf8(),
        "To: " + toHeader, "Subject: " + encodeHeaderText(message.subject),
        "Message-ID: <" + QUuid::createUuid().toByteArray(QUuid::WithoutBraces) + "@" + server.host.toUtf8()
            + ">" };
    for (const QByteArray& header : headers)
        easy.headers = curl_slist_append(easy.headers, header.constData());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, easy.headers);

    easy.mime = curl_mime_init(curl);
    const MimeText empty;
    QList<const MimePart*> parts;
    for (const MimePart* part : message.parts)
        if (part)
            parts << part;
    if (parts.isEmpty())
        parts << &empty;
    bool built = true;
    if (parts.size() == 1) {
        built = addPart(easy.mime, *parts.first());
    } else {
        curl_mime* alternative = curl_mime_init(curl);
        for (const MimePart* part : parts)
            built = built && addPart(alternative, *part);
        curl_mimepart* holder = curl_mime_addpart(easy.mime);
        if (!holder || curl_mime_subparts(holder, alternative) != CURLE_OK) {
            curl_mime_free(alternative);
            built = false;
        } else {
            built = built && curl_mime_type(holder, "multipart/alternative") == CURLE_OK;
        }
    }
    if (!built)
        return fail(QStringLiteral("could not build the message"));
    curl_easy_setopt(curl, CURLOPT_MIMEPOST, easy.mime);

    const CURLcode result = curl_easy_perform(curl);
    if (result != CURLE_OK)
        return fail(QString::fromUtf8(curlError[0] ? curlError : curl_easy_strerror(result)));
    return true;
}

SmtpSession::SmtpSession(const QString& host, quint16 port, int connectionType)
{
    m_server.host = host;
    m_server.port = port;
    m_server.connectionType = connectionType;
}

SmtpSession::~SmtpSession() = default;

void SmtpSession::setUser(const QString& user)
{
    m_server.user = user;
}

void SmtpSession::setPassword(const QString& password)
{
    m_server.password = password;
}

void SmtpSession::setTimeouts(const SmtpTimeouts& timeouts)
{
    m_timeouts = timeouts;
}

bool SmtpSession::connectToHost()
{
    m_connected = perform(false);
    return m_connected;
}

bool SmtpSession::login()
{
    if (!m_connected) {
        m_error = QStringLiteral("not connected");
        return false;
    }
    return perform(true);
}

void SmtpSession::quit()
{
    // Each step's connection ends with QUIT when its handle is cleaned up.
    m_connected = false;
}

// One libcurl SMTP exchange ending in NOOP: without login it proves the server is reachable
// (and its certificate good); with login it also passes AUTH.
bool SmtpSession::perform(bool withLogin)
{
    m_error.clear();
    if (m_server.connectionType < 0 || m_server.connectionType > 2) {
        m_error = QStringLiteral("unknown connection type");
        return false;
    }
    if (m_server.host.isEmpty()) {
        m_error = QStringLiteral("no server");
        return false;
    }
    globalInit();
    Easy easy;
    if (!easy.curl) {
        m_error = QStringLiteral("could not start");
        return false;
    }
    CURL* curl = easy.curl;
    char curlError[CURL_ERROR_SIZE] = { 0 };
    setUpConnection(curl, m_server, m_timeouts, curlError, withLogin);
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, "NOOP");
    const CURLcode result = curl_easy_perform(curl);
    if (result != CURLE_OK) {
        m_error = QString::fromUtf8(curlError[0] ? curlError : curl_easy_strerror(result));
        return false;
    }
    return true;
}

} // namespace Mailsender
