#pragma once

#include "mailsender/smtpsender.h"

#include <QList>
#include <QObject>
#include <QRunnable>
#include <QStringList>
#include <memory>

class MimePart;

namespace Nortavex
{

class IEmailSettings;

// Sends one mail in the background with the engine's SMTP settings, which it copies when built (on
// the caller's thread). It runs once on the global thread pool and emits sent exactly once, from
// the worker thread. A To text holding "," or ";" sends to each trimmed address; an empty
// recipient fails without connecting.
class Emailer : public QObject, public QRunnable
{
    Q_OBJECT

public:
    explicit Emailer(IEmailSettings& settings, QObject* parent = nullptr);
    ~Emailer() override;

    void addTo(const QString& address, const QString& name = QString());
    void setSender(const QString& address, const QString& name = QString());
    void setSubject(const QString& subject);
    void SetExtraData(void* extraData);
    // Takes ownership; the parts are sent in the order added.
    void addPart(MimePart* part);

    // Starts the sending on the global thread pool without blocking.
    static void go(Emailer* emailer);

    void run() override;

    // Tests only: shorter time-outs for every e-mailer made afterwards.
    static void setTimeoutsForTests(const Mailsender::SmtpTimeouts& timeouts);

signals:
    void sent(bool success, void* extraData);

private:
    Mailsender::SmtpServer m_server;
    Mailsender::MailMessage m_message;
    std::vector<std::unique_ptr<MimePart>> m_parts;
    void* m_extraData = nullptr;
};

} // namespace Nortavex
