#pragma once

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QProcess>

namespace ZandorTest
{

class TestCertificate;

// An SMTP server on 127.0.0.1 for tests (aiosmtpd, run by tests/support/smtppeer.py): plain,
// STARTTLS or implicit TLS, with or without AUTH. Each mail it accepts is one JSON object with
// "from", "to", "tls", "auth" (the login, or null) and "data" (the raw message).
class SmtpPeer : public QObject
{
    Q_OBJECT

public:
    enum Mode { Plain, StartTls, Tls };

    explicit SmtpPeer(QObject* parent = nullptr);
    ~SmtpPeer() override;

    // Starts the server and waits for its port; TLS modes need the certificate.
    bool start(Mode mode, const TestCertificate* certificate = nullptr, const QString& user = QString(),
        const QString& password = QString());
    quint16 port() const { return m_port; }

    QList<QJsonObject> mails() const { return m_mails; }
    bool waitForMails(int count, int timeoutMs = 10000);

signals:
    void mailReceived(const QJsonObject& mail);

private:
    void onOutput();

    QProcess m_process;
    QByteArray m_buffer;
    quint16 m_port = 0;
    QList<QJsonObject> m_mails;
};

} // namespace ZandorTest
