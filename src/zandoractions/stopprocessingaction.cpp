#include "stopprocessingaction.h"

#include <QLabel>

StopProcessingAction::StopProcessingAction()
    : CoreAction(nullptr, 14)
{
}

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

QString StopProcessingAction::displayName() const
{
    return tr("Zandor/Stop Processing");
}
