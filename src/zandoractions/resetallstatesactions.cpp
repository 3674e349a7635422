#include "resetallstatesactions.h"

#include "hostprivate.h"
#include "shared/commandnode.h"
#include "shared/event.h"

#include <QLabel>

ResetAllStatesActions::ResetAllStatesActions(IZandor6* host)
    : m_host(host)
    , m_private(queryHostPrivate(host))
{
}

ResetAllStatesActions::~ResetAllStatesActions()
{
    if (m_private)
        m_private->deref();
}

IZandorAction::Return ResetAllStatesActions::triggerCommand(
    QSharedPointer<Nortavex::CommandNode> node, QSharedPointer<Nortavex::Event> event)
{
    Q_UNUSED(node)
    Q_UNUSED(event)
    if (m_private)
        m_private->resetAllStates();
    return Continue;
}

QWidget* ResetAllStatesActions::createUI(QWidget* parent, QSharedPointer<Nortavex::BaseNode> node)
{
    Q_UNUSED(node)
    return new QLabel(QObject::tr("Reset All States"), parent);
}

void ResetAllStatesActions::initAction(Nortavex::Action* action, Nortavex::Target* target)
{
    Q_UNUSED(action)
    Q_UNUSED(target)
}

int ResetAllStatesActions::actionType()
{
    return 4;
}

int ResetAllStatesActions::actionSubType()
{
    return 37;
}

QString ResetAllStatesActions::name(int* nodeType)
{
    if (nodeType)
        *nodeType = 3;
    return tr("Zandor/Reset All States");
}
