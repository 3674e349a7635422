#include "ziractionsetkeyboard.h"

#include "keyboardactionwidget.h"
#include "shared/action.h"
#include "shared/commandnode.h"

using namespace Nortavex;

ZIRActionSetKeyboard::ZIRActionSetKeyboard(
    quint64 deviceId, QSharedPointer<IZIRManager> manager, IZandor6* host)
    : m_host(host)
    , m_zirManager(manager)
    , m_deviceId(deviceId)
{
}

IZandorAction::Return ZIRActionSetKeyboard::triggerCommand(CommandNodePtr node, QSharedPointer<Event> event)
{
    Q_UNUSED(event)
    if (!m_zirManager || !node || !node->action())
        return Continue;
    const Action* action = node->action();
    m_zirManager->setKeyboard(action->sValue1(), uchar(action->iValue1().toInt()),
        uchar(action->iValue2().toInt()), uchar(action->iValue3().toInt()), uchar(action->sValue2().toInt()));
    return Continue;
}

QWidget* ZIRActionSetKeyboard::createUI(QWidget* parent, BaseNodePtr node)
{
    if (!node)
        return nullptr;
    return new KeyboardActionWidget(m_zirManager, node.dynamicCast<CommandNode>(), parent);
}

void ZIRActionSetKeyboard::initAction(Action* action, Target* target)
{
    Q_UNUSED(action)
    Q_UNUSED(target)
}

int ZIRActionSetKeyboard::actionType()
{
    return int(m_deviceId);
}

int ZIRActionSetKeyboard::actionSubType()
{
    return 3;
}

QString ZIRActionSetKeyboard::name(int* nodeType)
{
    if (nodeType)
        *nodeType = BaseNode::CommandNodeType;
    return tr("ZIR/ZIR-1 Set Keyboard");
}
