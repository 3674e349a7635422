#include "stopprocessingaction.h"

#include <QLabel>

StopProcessingAction::StopProcessingAction() = default;

StopProcessingAction::~StopProcessingAction() = default;

IZandorAction::Return StopProcessingAction::triggerCommand(
    QSharedPointer<Nortavex::CommandNode> node, QSharedPointer<Nortavex::Event> event)
{
    Q_UNUSED(node)
    Q_UNUSED(event)
    return Stop;
}

QWidget* StopProcessingAction::createUI(QWidget* parent, QSharedPointer<Nortavex::BaseNode> node)
{
    Q_UNUSED(node)
    return new QLabel(QObject::tr("Stops processing of the event."), parent);
}

void StopProcessingAction::initAction(Nortavex::Action* action, Nortavex::Target* target)
{
    Q_UNUSED(action)
    Q_UNUSED(target)
}

int StopProcessingAction::actionType()
{
    return 4;
}

int StopProcessingAction::actionSubType()
{
    return 14;
}

QString StopProcessingAction::name(int* nodeType)
{
    if (nodeType)
        *nodeType = 3;
    return tr("Zandor/Stop Processing");
}
