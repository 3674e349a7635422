#include "uirtlinksendaction.h"

#include "sendirwidget.h"
#include "shared/action.h"
#include "shared/commandnode.h"
#include "uirtlinkdriver.h"

using namespace Nortavex;

UirtlinkSendAction::UirtlinkSendAction(UirtlinkDriver* driver, IZandor6* host)
    : m_driver(driver)
    , m_host(host)
{
}

QString UirtlinkSendAction::zoned(const QString& code, int zone)
{
    return zone >= 1 && zone <= 3 ? QStringLiteral("Z%1").arg(zone) + code : code;
}

IZandorAction::Return UirtlinkSendAction::triggerCommand(CommandNodePtr node, QSharedPointer<Event> event)
{
    Q_UNUSED(event)
    if (!node || !node->action())
        return Continue;
    const Action* action = node->action();
    m_driver->send(zoned(action->sValue1(), action->iValue3().toInt()), action->iValue2().toInt());
    return Continue;
}

QWidget* UirtlinkSendAction::createUI(QWidget* parent, BaseNodePtr node)
{
    if (!node)
        return nullptr;
    return new SendIRWidget(m_driver, node.dynamicCast<CommandNode>(), parent);
}

void UirtlinkSendAction::initAction(Action* action, Target* target)
{
    Q_UNUSED(action)
    Q_UNUSED(target)
}

int UirtlinkSendAction::actionType()
{
    return 75;
}

int UirtlinkSendAction::actionSubType()
{
    return 1;
}

QString UirtlinkSendAction::name(int* nodeType)
{
    if (nodeType)
        *nodeType = BaseNode::CommandNodeType;
    return tr("Uirtlink/Send");
}
