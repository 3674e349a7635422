#include "explicitreturnaction.h"

#include <QLabel>

ExplicitReturnAction::ExplicitReturnAction() = default;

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

void ExplicitReturnAction::initAction(Nortavex::Action* action, Nortavex::Target* target)
{
    Q_UNUSED(action)
    Q_UNUSED(target)
}

int ExplicitReturnAction::actionType()
{
    return 4;
}

int ExplicitReturnAction::actionSubType()
{
    return 31;
}

QString ExplicitReturnAction::name(int* nodeType)
{
    if (nodeType)
        *nodeType = 3;
    return tr("Zandor/Explicit Return");
}
