#include "emailtester.h"

#include "mailsender/smtpsession.h"

#include <QThreadPool>

EmailTester::EmailTester(QObject* parent)
    : QObject(parent)
{
}

EmailTester::~EmailTester() = default;

void EmailTester::start()
{
    setAutoDelete(true);
    QThreadPool::globalInstance()->start(this);
}

void EmailTester::run()
{
    emit result(tr("Connecting..."));
    const int type = m_tls ? 2 : m_ssl ? 1 : 0;
    Mailsender::SmtpSession session(m_host, m_port, type);
    session.setUser(m_user);
    session.setPassword(m_password);
    if (!session.connectToHost()) {
        emit result(tr("Could not connect to host"));
        return;
    }
    emit result(tr("Connected, attempting login..."));
    if (!session.login()) {
        emit result(tr("Username or password incorrect"));
        return;
    }
    session.quit();
    emit result(tr("Connection successful."));
}
