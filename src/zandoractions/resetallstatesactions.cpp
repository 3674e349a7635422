#include "resetallstatesactions.h"

#include "hostprivate.h"
#include "shared/commandnode.h"
#include "shared/event.h"

#include <QLabel>

ResetAllStatesActions::ResetAllStatesActions(IZandor6* host)
    : CoreAction(host, 37, CommandKind, true)
{
}

ResetAllStatesActions::~ResetAllStatesActions() = default;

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

QString ResetAllStatesActions::displayName() const
{
    return tr("Zandor/Reset All States");
}
