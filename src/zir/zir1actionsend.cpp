#include "zir1actionsend.h"

#include "shared/action.h"
#include "shared/commandnode.h"
#include "zandor/izandor6.h"
#include "zir1actiondialog.h"

#include "zirlogging.h"
#include <QDebug>

using namespace Nortavex;

ZIR1ActionSend::ZIR1ActionSend(
    quint64 deviceId, int subType, QSharedPointer<IZIRManager> manager, IZandor6* host)
    : m_host(host)
    , m_zirManager(manager)
    , m_deviceId(deviceId)
    , m_subType(subType)
{
}

IZandorAction::Return ZIR1ActionSend::triggerCommand(CommandNodePtr node, QSharedPointer<Event> event)
{
    Q_UNUSED(event)
    if (!m_zirManager || !node || !node->action())
        return Continue;
    const Action* action = node->action();
    // Numbers that do not parse count as 0; both travel as 8-bit values.
    const uchar bitmask = uchar(action->iValue2().toInt());
    const uchar repeats = uchar(action->iValue1().toInt());
    const bool holds = m_host && m_host->isBackEnd();
    if (!send(*m_zirManager, holds, action->sValue1(), bitmask, repeats, action->sValue2()) && m_host)
        m_host->log(IZandor6::Error, name(nullptr),
            notSent(QStringLiteral("ZIR1ActionSend::triggerCommand"), action->sValue1()), node);
    return Continue;
}

bool ZIR1ActionSend::send(IZIRManager& manager, bool holdsTransceivers, const QString& serial, uchar bitmask,
    uchar repeats, const QString& ccf)
{
    if (holdsTransceivers && serial.isEmpty() && manager.getZIR1List().isEmpty()
        && manager.getZIR4List().isEmpty())
        return false;
    return manager.sendIr(serial, bitmask, repeats, ccf);
}

QString ZIR1ActionSend::notSent(const QString& where, const QString& serial)
{
    return serial.isEmpty()
        ? QStringLiteral("%1 / no ZIR transceiver is connected, the code was not sent.").arg(where)
        : QStringLiteral("%1 / ZIR transceiver %2 is not connected, the code was not sent.")
              .arg(where, serial);
}

QWidget* ZIR1ActionSend::createUI(QWidget* parent, BaseNodePtr node)
{
    if (!node || node->nodeType() != BaseNode::CommandNodeType) {
        qCDebug(lcZir) << "ZIR1ActionSend::createUI / not a command node.";
        return nullptr;
    }
    return new ZIR1ActionDialog(
        m_host, m_subType, m_localManager, m_zirManager, node.staticCast<CommandNode>(), parent);
}

void ZIR1ActionSend::initAction(Action* action, Target* target)
{
    Q_UNUSED(target)
    if (action)
        action->setiValue1(QStringLiteral("2"));
}

int ZIR1ActionSend::actionType()
{
    return int(m_deviceId);
}

int ZIR1ActionSend::actionSubType()
{
    return m_subType == 1 ? 1 : 2;
}

QString ZIR1ActionSend::name(int* nodeType)
{
    if (nodeType)
        *nodeType = BaseNode::CommandNodeType;
    return m_subType == 1 ? QStringLiteral("ZIR/ZIR-1 Send") : QStringLiteral("ZIR/ZIR-4 Send");
}
