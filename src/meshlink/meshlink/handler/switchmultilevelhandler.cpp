#include "meshlink/handler/switchmultilevelhandler.h"
#include "meshlink/logging.h"

#include "meshlink/commandClass/switchmultilevel.h"
#include "meshlink/commandclasses.h"
#include "meshlink/node.h"

#include <QDebug>
#include <QPointer>
#include <QVariantMap>

namespace Meshlink
{

namespace
{
    const QString keyDuration = QStringLiteral("duration");
    const QString keyValue = QStringLiteral("value");
}

SwitchMultiLevelHandler::SwitchMultiLevelHandler(QWeakPointer<Node> node)
    : ICommandClassHandler(node)
{
    const QSharedPointer<Node> n = node.toStrongRef();
    if (!n)
        return;
    const QVariantMap map = n->specificHandlerData(commandClassId()).toMap();
    qCDebug(lcMeshlink).noquote() << QStringLiteral("SwitchMultiLevelHandler::SwitchMultiLevelHandler / ")
                                  << map;
    if (map.contains(keyDuration))
        m_duration = quint8(map.value(keyDuration).toInt());
    if (map.contains(keyValue))
        m_value = quint8(map.value(keyValue).toInt());
}

QString SwitchMultiLevelHandler::name() const
{
    return tr("Multi Level Switch");
}

void SwitchMultiLevelHandler::start()
{
    ICommandClassHandler::start();
    get();
}

void SwitchMultiLevelHandler::onPoll()
{
    get();
}

void SwitchMultiLevelHandler::setValue(quint8 value)
{
    setValue(value, true);
}

void SwitchMultiLevelHandler::setValue(quint8 value, bool send)
{
    if (value == m_value)
        return;
    m_value = value;
    save();
    emit valueChanged(value);
    const QSharedPointer<Node> n = node();
    if (!send || !n)
        return;
    QWeakPointer<Node> weak = n;
    queueCommand(n->nodeId(), n->endPointId(), CommandClass::SwitchMultiLevel::set(value, m_duration), true,
        [weak](bool ok) {
            if (const QSharedPointer<Node> owner = weak.toStrongRef())
                owner->setStatus(ok ? Node::Responding : Node::NotResponding);
        });
}

void SwitchMultiLevelHandler::setDuration(quint8 duration)
{
    if (duration == m_duration)
        return;
    m_duration = duration;
    save();
    emit durationChanged(duration);
}

void SwitchMultiLevelHandler::get()
{
    const QSharedPointer<Node> n = node();
    if (!n)
        return;
    QWeakPointer<Node> weak = n;
    QPointer<SwitchMultiLevelHandler> self(this);
    queueCommandEx(
        n->nodeId(), n->endPointId(), CommandClass::SwitchMultiLevel::get(), CommandClassId::SwitchMultilevel,
        0x03,
        [weak, self](bool ok, const QByteArray& reply) {
            const QSharedPointer<Node> owner = weak.toStrongRef();
            if (owner)
                owner->setStatus(ok ? Node::Responding : Node::NotResponding);
            quint8 level = 0;
            if (ok && self && CommandClass::SwitchMultiLevel::parseReport(reply, level)) {
                qCDebug(lcMeshlink).noquote() << QStringLiteral("New level for ml switch is: ") << int(level);
                self->apply(level);
            }
        },
        5, -1);
}

bool SwitchMultiLevelHandler::onCommand(CommandPtr command)
{
    quint8 level = 0;
    if (!command || !CommandClass::SwitchMultiLevel::parseReport(command->data(), level))
        return false;
    apply(level);
    return true;
}

void SwitchMultiLevelHandler::apply(quint8 level)
{
    if (level == m_value)
        return;
    m_value = level;
    save();
    emit valueChanged(level);
}

void SwitchMultiLevelHandler::save()
{
    const QSharedPointer<Node> n = node();
    if (!n)
        return;
    QVariantMap map;
    map.insert(keyDuration, int(m_duration));
    map.insert(keyValue, int(m_value));
    n->setSpecificHandlerData(commandClassId(), map);
}

} // namespace Meshlink
