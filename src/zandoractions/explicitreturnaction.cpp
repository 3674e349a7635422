#include "explicitreturnaction.h"

#include <QLabel>

ExplicitReturnAction::ExplicitReturnAction()
    : CoreAction(nullptr, 31)
{
}

ExplicitReturnAction::~ExplicitReturnAction() = default;

IZandorAction::Return ExplicitReturnAction::triggerCommand(
    QSharedPointer<Nortavex::CommandNode> node, QSharedPointer<Nortavex::Event> event)
{
    Q_UNUSED(node)
    Q_UNUSED(event)
    return ExplicitReturn;
}

QWidget* ExplicitReturnAction::createUI(QWidget* parent, QSharedPointer<Nortavex::BaseNode> node)
{
    Q_UNUSED(node)
    return new QLabel(QObject::tr("Explicitly returns node traversal"), parent);
}

QString ExplicitReturnAction::displayName() const
{
    return tr("Zandor/Explicit Return");
}
