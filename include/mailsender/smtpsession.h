#pragma once

#include "mailsender/smtpsender.h"

#include <QString>
#include <memory>

namespace Mailsender
{

// One SMTP session for checking settings: reach the server, then log in, then end. Synchronous
// (call it on a worker). Connection types as SmtpServer's: 0 plain, 1 SSL, 2 TLS (STARTTLS).
// Certificates and host names are checked; the password never reaches a log or an error text.
class SmtpSession
{
public:
    SmtpSession(const QString& host, quint16 port, int connectionType);
    ~SmtpSession();

    void setUser(const QString& user);
    void setPassword(const QString& password);
    void setTimeouts(const SmtpTimeouts& timeouts);

    // Reaches the server (TCP, TLS for type 1, the greeting and STARTTLS for type 2).
    bool connectToHost();
    // Greeting, STARTTLS for type 2 and AUTH when a user is set. Only after connectToHost.
    bool login();
    // Ends the session.
    void quit();

    QString errorString() const { return m_error; }

private:
    bool perform(bool withLogin);

    SmtpServer m_server;
    SmtpTimeouts m_timeouts;
    bool m_connected = false;
    QString m_error;
};

} // namespace Mailsender
