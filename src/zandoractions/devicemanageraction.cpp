#include "devicemanageraction.h"

#include "devicemanageractionwidget.h"
#include "hostprivate.h"
#include "shared/action.h"
#include "shared/commandnode.h"
#include "shared/devicemanagerstorage.h"
#include "shared/idevicemanagercommands.h"
#include "shared/idevicemanagerrequest.h"
#include "shared/singleshot.h"
#include "zandoractionslogging.h"

namespace
{
const QString Sender = QStringLiteral("DeviceManagerAction");

void sendValue(IZandor6Private* host, quint64 controlId, const QString& value)
{
    Nortavex::IDeviceManagerCommands* commands = host ? host->deviceManagerCommands() : nullptr;
    if (!commands)
        return;
    if (Nortavex::DeviceManagerRequestPtr request = commands->changeControlValue(controlId, value, Sender))
        request->execute();
}
} // namespace

DeviceManagerAction::DeviceManagerAction(IZandor6* host)
    : CoreAction(host, 52, CommandKind, true)
{
}

DeviceManagerAction::~DeviceManagerAction() = default;

IZandorAction::Return DeviceManagerAction::triggerCommand(
    QSharedPointer<Nortavex::CommandNode> node, QSharedPointer<Nortavex::Event> event)
{
    Q_UNUSED(event)
    Nortavex::DeviceManagerStorage* storage = m_private ? m_private->deviceManagerStorage() : nullptr;
    if (!storage || !node) {
        qCDebug(lcZandorActions) << "DeviceManagerAction::triggerCommand / dmStorage is 0, aborting.";
        return Continue;
    }
    Nortavex::Action* action = node->action();
    const int delay = action->iValue3().toInt();
    const int operation = action->iValue2().toInt();
    const QString operand = action->sValue1();
    const QString target = action->iValue1();
    auto log = [this, &node](const QString& message) { m_host->log(IZandor6::Error, Sender, message, node); };
    QList<quint64> ids;
    if (!target.contains(QLatin1String("///"))) {
        ids << target.toULongLong();
    } else if (!storage->getControlIdsByPath(target, ids)) {
        log(QStringLiteral("Invalid path specified"));
        return Continue;
    } else if (ids.isEmpty()) {
        log(QStringLiteral("Could not find control"));
        return Continue;
    }
    for (quint64 id : qAsConst(ids)) {
        QString current;
        if (storage->getControlValue(id, current))
            applyOperation(id, operand, current, delay, operation, node);
        else
            log(QStringLiteral("Could not find control"));
    }
    return Continue;
}

void DeviceManagerAction::applyOperation(quint64 controlId, const QString& operand, const QString& current,
    int delayMs, int operation, const QSharedPointer<Nortavex::CommandNode>& node)
{
    QString value;
    switch (operation) {
    case 1:
        value = operand;
        break;
    case 2:
        value = current.toInt() > 0 ? QStringLiteral("0") : QStringLiteral("100");
        break;
    case 3:
        value = QString::number(current.toInt() + operand.toInt());
        break;
    case 4:
        value = QString::number(current.toInt() - operand.toInt());
        break;
    default:
        // A node made before its editor chose a command: say which, so the user can mend it.
        m_host->log(IZandor6::Error, QStringLiteral("DeviceManagerActionOperation"),
            QStringLiteral("Unknown command: control %1 not set, the node's command (%2) is none of set, "
                           "toggle, up and down; choose one in its editor")
                .arg(controlId)
                .arg(operation),
            node);
        return;
    }
    sendValue(m_private, controlId, value);
    if (delayMs > 0) {
        IZandor6Private* host = m_private;
        // A child of this action: it never runs once the action is gone.
        Nortavex::SingleShot::singleShot(
            delayMs, [host, controlId, current] { sendValue(host, controlId, current); }, this);
    }
}

QWidget* DeviceManagerAction::createUI(QWidget* parent, QSharedPointer<Nortavex::BaseNode> node)
{
    auto command = nodeAs<Nortavex::CommandNode>(node, "DeviceManagerAction::createUI / not a command node.");
    if (!command)
        return nullptr;
    return new DeviceManagerActionWidget(command, m_private, parent);
}

QString DeviceManagerAction::displayName() const
{
    return tr("Device Manager");
}
