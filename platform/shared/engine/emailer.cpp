#include "shared/emailer.h"

#include "mailsender/mimepart.h"
#include "shared/iemailsettings.h"

#include "enginelogging.h"
#include <QDebug>
#include <QMutex>
#include <QRegularExpression>
#include <QThreadPool>

namespace Nortavex
{

namespace
{
    QMutex s_timeoutsMutex;
    Mailsender::SmtpTimeouts s_timeouts;
} // namespace

Emailer::Emailer(IEmailSettings& settings, QObject* parent)
    : QObject(parent)
{
    m_server.host = settings.host();
    m_server.port = settings.port();
    m_server.connectionType = settings.connectionType();
    m_server.user = settings.user();
    m_server.password = settings.password();
}

Emailer::~Emailer() = default;

void Emailer::addTo(const QString& address, const QString& name)
{
    Q_UNUSED(name)
    for (const QString& one : address.split(QRegularExpression(QStringLiteral("[,;]"))))
        if (!one.trimmed().isEmpty())
            m_message.recipients << one.trimmed();
}

void Emailer::setSender(const QString& address, const QString& name)
{
    Q_UNUSED(name)
    m_message.sender = address.trimmed();
}

void Emailer::setSubject(const QString& subject)
{
    m_message.subject = subject;
}

void Emailer::SetExtraData(void* extraData)
{
    m_extraData = extraData;
}

void Emailer::addPart(MimePart* part)
{
    if (!part)
        return;
    m_parts.emplace_back(part);
    m_message.parts << part;
}

void Emailer::go(Emailer* emailer)
{
    if (emailer)
        QThreadPool::globalInstance()->start(emailer);
}

void Emailer::setTimeoutsForTests(const Mailsender::SmtpTimeouts& timeouts)
{
    QMutexLocker lock(&s_timeoutsMutex);
    s_timeouts = timeouts;
}

void Emailer::run()
{
    Mailsender::SmtpTimeouts timeouts;
    {
        QMutexLocker lock(&s_timeoutsMutex);
        timeouts = s_timeouts;
    }
    QString error;
    bool ok = false;
    if (m_message.recipients.isEmpty())
        error = QStringLiteral("no recipient");
    else
        ok = Mailsender::sendMail(m_server, m_message, &error, timeouts);
    if (!ok)
        qCDebug(lcEngine).noquote() << "Emailer::run / " + error;
    emit sent(ok, m_extraData);
}

} // namespace Nortavex
