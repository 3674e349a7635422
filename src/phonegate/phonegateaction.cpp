#include "phonegateaction.h"

#include "shared/action.h"
#include "shared/commandnode.h"
#include "zandor/izandor6.h"

#include <QPointer>

PhonegateAction::PhonegateAction(IZandor6* host, Phonegate* client, int subType)
    : m_host(host)
    , m_client(client)
    , m_subType(subType)
{
}

IZandorAction::Return PhonegateAction::triggerCommand(
    QSharedPointer<Nortavex::CommandNode> node, QSharedPointer<Nortavex::Event> event)
{
    Q_UNUSED(event)
    const Nortavex::Action* action = node->action();
    const QString to = m_host->parseString(action->sValue1());
    const QString from = action->sValue2();
    const QString text = m_host->parseString(action->sValue3());
    // The action may be gone (device deinit) when a late reply arrives.
    QPointer<PhonegateAction> self(this);
    send(to, from, text, [self, node](bool ok, const QString& message) {
        if (self)
            self->requestDone(ok, message, node);
    });
    return Continue;
}

void PhonegateAction::requestDone(bool ok, const QString& message, QSharedPointer<Nortavex::CommandNode> node)
{
    if (ok)
        m_host->log(IZandor6::Message, QStringLiteral("Phonegate"), QStringLiteral("Call Queued."), node);
    else
        m_host->log(IZandor6::Error, QStringLiteral("Phonegate"), message, node);
}

void PhonegateAction::initAction(Nortavex::Action* action, Nortavex::Target* target)
{
    Q_UNUSED(action)
    Q_UNUSED(target)
}

int PhonegateAction::actionType()
{
    return 125;
}

int PhonegateAction::actionSubType()
{
    return m_subType;
}
