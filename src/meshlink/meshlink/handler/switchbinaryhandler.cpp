#include "meshlink/handler/switchbinaryhandler.h"

#include "meshlink/commandClass/switchbinary.h"
#include "meshlink/commandclasses.h"
#include "meshlink/node.h"

#include <QPointer>
#include <QVariantMap>

namespace Meshlink
{

SwitchBinaryHandler::SwitchBinaryHandler(QWeakPointer<Node> node)
    : ICommandClassHandler(node)
{
}

QString SwitchBinaryHandler::name() const
{
    return tr("Binary Switch");
}

void SwitchBinaryHandler::start()
{
    ICommandClassHandler::start();
    get();
}

void SwitchBinaryHandler::onPoll()
{
    get();
}

void SwitchBinaryHandler::setValue(bool value)
{
    setValue(value, true);
}

void SwitchBinaryHandler::setValue(bool value, bool send)
{
    if (value == m_value)
        return;
    m_value = value;
    save();
    const QSharedPointer<Node> n = node();
    if (send && n) {
        QWeakPointer<Node> weak = n;
        queueCommand(n->nodeId(), n->endPointId(), CommandClass::SwitchBinary::set(value ? 0xFF : 0x00), true,
            [weak](bool ok) {
                if (const QSharedPointer<Node> owner = weak.toStrongRef())
                    owner->setStatus(ok ? Node::Responding : Node::NotResponding);
            });
    }
    emit valueChanged(value);
}

void SwitchBinaryHandler::get()
{
    const QSharedPointer<Node> n = node();
    if (!n)
        return;
    QWeakPointer<Node> weak = n;
    queueCommandEx(
        n->nodeId(), n->endPointId(), CommandClass::SwitchBinary::get(), CommandClassId::SwitchBinary, 0x03,
        [weak](bool ok, const QByteArray&) {
            if (const QSharedPointer<Node> owner = weak.toStrongRef())
                owner->setStatus(ok ? Node::Responding : Node::NotResponding);
        },
        5, -1);
}

bool SwitchBinaryHandler::onCommand(CommandPtr command)
{
    quint8 reported = 0;
    if (!command || !CommandClass::SwitchBinary::parseReport(command->data(), reported))
        return false;
    if (const QSharedPointer<Node> n = node())
        n->setStatus(Node::Responding);
    const bool state = reported != 0;
    if (state != m_value) {
        m_value = state;
        save();
        emit valueChanged(state);
    }
    return true;
}

void SwitchBinaryHandler::save()
{
    const QSharedPointer<Node> n = node();
    if (!n)
        return;
    QVariantMap map;
    map.insert(QStringLiteral("value"), m_value);
    n->setSpecificHandlerData(commandClassId(), map);
}

} // namespace Meshlink
