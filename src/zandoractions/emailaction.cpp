#include "emailaction.h"

#include "emailframe.h"
#include "mailsender/mimepart.h"
#include "shared/action.h"
#include "shared/commandnode.h"
#include "shared/emailer.h"
#include "shared/iemailsettings.h"
#include "shared/isettings.h"
#include "zandor/izandor6.h"

#include <QPointer>

namespace
{

// One mail in flight: the node's copy, freed when the outcome arrives on the action's thread even
// when the action is gone by then.
class MailTicket : public QObject
{
public:
    MailTicket(QSharedPointer<Nortavex::CommandNode> node, EmailAction* action)
        : node(node)
        , action(action)
    {
    }
    QSharedPointer<Nortavex::CommandNode> node;
    QPointer<EmailAction> action;
};

} // namespace

EmailAction::EmailAction(IZandor6* host)
    : CoreAction(host, 50)
{
}

EmailAction::~EmailAction() = default;

void EmailAction::initAction(Nortavex::Action* action, Nortavex::Target* target)
{
    Q_UNUSED(target)
    if (action && m_host && m_host->settings())
        action->setsValue2(m_host->settings()->emailSettings().defaultSender());
}

IZandorAction::Return EmailAction::triggerCommand(
    QSharedPointer<Nortavex::CommandNode> node, QSharedPointer<Nortavex::Event> event)
{
    Q_UNUSED(event)
    if (!node || !m_host || !m_host->settings())
        return Continue;
    Nortavex::Action* action = node->action();
    auto* ticket = new MailTicket(node, this);
    auto* emailer = new Nortavex::Emailer(m_host->settings()->emailSettings());
    emailer->setAutoDelete(true);
    emailer->addTo(action->sValue1(), QString());
    emailer->setSender(action->sValue2(), QString());
    emailer->setSubject(action->sValue3());
    emailer->SetExtraData(ticket);
    // Queued to the ticket's (this) thread: the outcome arrives here, not on the worker.
    connect(emailer, &Nortavex::Emailer::sent, ticket, [ticket](bool success, void*) {
        if (ticket->action && !ticket->action->dropped())
            ticket->action->emailSent(success, ticket);
        ticket->deleteLater();
    });
    auto* html = new MimeHtml(QString());
    html->setHtml(action->iValue1());
    emailer->addPart(html);
    Nortavex::Emailer::go(emailer);
    return Continue;
}

void EmailAction::emailSent(bool success, void* extraData)
{
    auto* ticket = static_cast<MailTicket*>(extraData);
    if (!ticket || !m_host)
        return;
    if (success)
        m_host->log(IZandor6::Message, QStringLiteral("EmailAction"),
            QStringLiteral("Email sent succesfully"), ticket->node);
    else
        m_host->log(IZandor6::Error, QStringLiteral("EmailAction"), QStringLiteral("Email send failed."),
            ticket->node);
}

QWidget* EmailAction::createUI(QWidget* parent, QSharedPointer<Nortavex::BaseNode> node)
{
    auto command = nodeAs<Nortavex::CommandNode>(node, "EmailAction::createUI / not a command node.");
    if (!command)
        return nullptr;
    return new EmailFrame(command, parent);
}

QString EmailAction::displayName() const
{
    return tr("Network/Email");
}
