#pragma once

#include <QList>
#include <QString>
#include <QStringList>

class MimePart;

namespace Mailsender
{

// How to reach the SMTP server. Connection types: 0 plain, 1 SSL (implicit TLS), 2 TLS (STARTTLS,
// required: never falls back to plain).
struct SmtpServer {
    QString host;
    quint16 port = 25;
    int connectionType = 0;
    // AUTH only when a user is set.
    QString user;
    QString password;
};

// Every time-out of a sending, in one place so tests can shorten them.
struct SmtpTimeouts {
    int connectMs = 15000;
    int totalMs = 120000;
};

struct MailMessage {
    QString sender;
    QStringList recipients;
    QString subject;
    // Text and HTML bodies; both make a multipart/alternative, text first. None: an empty text body.
    QList<const MimePart*> parts;
};

// Sends one mail synchronously (the caller's thread blocks; call it on a worker). Certificates and
// host names are checked against the system's certificate store; no proxy is used. The error text
// never holds the password.
bool sendMail(const SmtpServer& server, const MailMessage& message, QString* error = nullptr,
    const SmtpTimeouts& timeouts = SmtpTimeouts());

// Tests only: trust this certificate authority file instead of the system store, for the whole process.
void setTrustedCaFileForTests(const QString& caFile);

// The subject as an RFC 2047 encoded word when it is not plain ASCII (unchanged otherwise).
QByteArray encodeHeaderText(const QString& text);

} // namespace Mailsender
