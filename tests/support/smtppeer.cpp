#include "smtppeer.h"

#include "testcertificate.h"

#include <QDeadlineTimer>
#include <QJsonDocument>
#include <QTest>

namespace ZandorTest
{

SmtpPeer::SmtpPeer(QObject* parent)
    : QObject(parent)
{
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
}

SmtpPeer::~SmtpPeer()
{
    m_process.kill();
    m_process.waitForFinished(5000);
}

bool SmtpPeer::start(
    Mode mode, const TestCertificate* certificate, const QString& user, const QString& password)
{
    QStringList arguments { QStringLiteral(ZANDOR_SMTP_PEER_SCRIPT) };
    arguments << (mode == Plain ? QStringLiteral("plain")
            : mode == StartTls  ? QStringLiteral("starttls")
                                : QStringLiteral("tls"));
    if (mode != Plain) {
        if (!certificate || !certificate->isValid())
            return false;
        arguments << QStringLiteral("--cert") << certificate->certificateFile() << QStringLiteral("--key")
                  << certificate->keyFile();
    }
    if (!user.isEmpty())
        arguments << QStringLiteral("--user") << user << QStringLiteral("--password") << password;
    // Debian's interpreter, where python3-aiosmtpd is installed.
    m_process.start(QStringLiteral("/usr/bin/python3"), arguments);
    if (!m_process.waitForStarted(10000))
        return false;
    QDeadlineTimer deadline(20000);
    while (!m_buffer.contains('\n')) {
        // Its standard error goes to the test's own, where a failed start shows why.
        if (deadline.hasExpired()
            || !m_process.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime()))))
            return false;
        m_buffer += m_process.readAllStandardOutput();
    }
    const int end = m_buffer.indexOf('\n');
    m_port = quint16(m_buffer.left(end).trimmed().toUInt());
    m_buffer.remove(0, end + 1);
    connect(&m_process, &QProcess::readyReadStandardOutput, this, &SmtpPeer::onOutput);
    return m_port != 0;
}

void SmtpPeer::onOutput()
{
    m_buffer += m_process.readAllStandardOutput();
    int end;
    while ((end = m_buffer.indexOf('\n')) >= 0) {
        const QJsonObject mail = QJsonDocument::fromJson(m_buffer.left(end)).object();
        m_buffer.remove(0, end + 1);
        m_mails << mail;
        emit mailReceived(mail);
    }
}

bool SmtpPeer::waitForMails(int count, int timeoutMs)
{
    return QTest::qWaitFor([&] { return m_mails.size() >= count; }, timeoutMs);
}

} // namespace ZandorTest
