#include "meshlink/handler/batteryhandler.h"

#include "meshlink/commandClass/battery.h"
#include "meshlink/commandclasses.h"
#include "meshlink/node.h"

#include <QPointer>

namespace Meshlink
{

BatteryHandler::BatteryHandler(QWeakPointer<Node> node)
    : ICommandClassHandler(node)
{
}

QString BatteryHandler::name() const
{
    return tr("Battery");
}

void BatteryHandler::start()
{
    ICommandClassHandler::start();
    get();
}

// Battery nodes mostly sleep: the read is queued whether or not the node is awake.
void BatteryHandler::onPoll()
{
    get();
}

void BatteryHandler::get()
{
    const QSharedPointer<Node> n = node();
    if (!n)
        return;
    QPointer<BatteryHandler> self(this);
    queueCommandEx(
        n->nodeId(), n->endPointId(), CommandClass::Battery::get(), CommandClassId::Battery, 0x03,
        [self](bool ok, const QByteArray& reply) {
            quint8 level = 0;
            if (ok && self && CommandClass::Battery::parseReport(reply, level))
                self->apply(level);
        },
        5, -1);
}

bool BatteryHandler::onCommand(CommandPtr command)
{
    quint8 level = 0;
    if (!command || !CommandClass::Battery::parseReport(command->data(), level))
        return false;
    apply(level);
    return true;
}

void BatteryHandler::apply(quint8 value)
{
    if (value != m_value) {
        m_value = value;
        emit valueChanged(value);
    }
    m_valid = true;
}

} // namespace Meshlink
