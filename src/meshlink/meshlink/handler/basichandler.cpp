#include "meshlink/handler/basichandler.h"
#include "meshlink/logging.h"

#include "meshlink/commandClass/basic.h"
#include "meshlink/commandclasses.h"
#include "meshlink/node.h"

#include <QDebug>
#include <QPointer>

namespace Meshlink
{

BasicHandler::BasicHandler(QWeakPointer<Node> node)
    : ICommandClassHandler(node)
{
}

QString BasicHandler::name() const
{
    return tr("Basic");
}

void BasicHandler::start()
{
    ICommandClassHandler::start();
    onPoll();
}

void BasicHandler::onPoll()
{
    if (isNodeAwake())
        get();
}

bool BasicHandler::isNodeAwake() const
{
    const QSharedPointer<Node> n = node();
    return n && n->isAwake();
}

void BasicHandler::setValue(quint8 value)
{
    setValue(value, true);
}

void BasicHandler::setValue(quint8 value, bool send)
{
    if (value == m_value)
        return;
    m_value = value;
    if (send)
        set(value);
    emit valueChanged(value);
}

void BasicHandler::set(quint8 value)
{
    const QSharedPointer<Node> n = node();
    if (!n)
        return;
    queueCommand(n->nodeId(), n->endPointId(), CommandClass::Basic::set(value), true, [](bool ok) {
        if (ok)
            qCDebug(lcMeshlink).noquote() << QStringLiteral("Set Succesfull.");
    });
}

void BasicHandler::get()
{
    const QSharedPointer<Node> n = node();
    if (!n)
        return;
    if (!isNodeAwake()) {
        qCDebug(lcMeshlink).noquote() << QStringLiteral("BasicHandler::get / node not awake. ")
                                      << int(n->nodeId()) << int(n->endPointId());
        return;
    }
    QPointer<BasicHandler> self(this);
    queueCommandEx(
        n->nodeId(), n->endPointId(), CommandClass::Basic::get(), CommandClassId::Basic, 0x03,
        [self](bool ok, const QByteArray& reply) {
            quint8 value = 0;
            if (ok && self && CommandClass::Basic::parseReport(reply, value))
                self->apply(value);
        },
        5, -1);
}

bool BasicHandler::onCommand(CommandPtr command)
{
    quint8 value = 0;
    if (!command || !CommandClass::Basic::parseReport(command->data(), value))
        return false;
    qCDebug(lcMeshlink).noquote() << QStringLiteral("BasicHandler::onCommand / ") << int(value)
                                  << int(command->nodeId());
    apply(value);
    return true;
}

void BasicHandler::apply(quint8 value)
{
    if (value != m_value) {
        m_value = value;
        emit valueChanged(value);
    }
    m_valid = true;
}

} // namespace Meshlink
