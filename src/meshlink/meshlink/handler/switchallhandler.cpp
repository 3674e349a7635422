#include "meshlink/handler/switchallhandler.h"

#include "meshlink/commandClass/switchall.h"
#include "meshlink/commandclasses.h"
#include "meshlink/node.h"

#include <QPointer>
#include <QVariantMap>

namespace Meshlink
{

namespace
{
    const QString keyMode = QStringLiteral("switchAllMode");
    const quint8 broadcastNodeId = 0xFF;
}

SwitchAllHandler::SwitchAllHandler(QWeakPointer<Node> node)
    : ICommandClassHandler(node)
{
}

QString SwitchAllHandler::name() const
{
    return tr("Switch All");
}

void SwitchAllHandler::start()
{
    ICommandClassHandler::start();
    if (!loadMode())
        get();
}

// The mode is read once; it is never polled.
void SwitchAllHandler::onPoll() { }

// A Switch All Report is taken only through the completion of our own get.
bool SwitchAllHandler::onCommand(CommandPtr)
{
    return false;
}

void SwitchAllHandler::setMode(quint8 mode)
{
    setModeInternal(mode, true);
}

void SwitchAllHandler::setModeInternal(quint8 mode, bool send)
{
    if (mode == m_mode)
        return;
    m_mode = mode;
    emit modeChanged(mode);
    const QSharedPointer<Node> n = node();
    if (!send || !n)
        return;
    QWeakPointer<Node> weak = n;
    QPointer<SwitchAllHandler> self(this);
    queueCommand(
        n->nodeId(), n->endPointId(), CommandClass::SwitchAll::set(mode), true, [weak, self](bool ok) {
            if (self)
                self->save();
            if (const QSharedPointer<Node> owner = weak.toStrongRef())
                owner->setStatus(ok ? Node::Responding : Node::NotResponding);
        });
}

bool SwitchAllHandler::loadMode()
{
    const QSharedPointer<Node> n = node();
    if (!n)
        return false;
    const QVariantMap map = n->specificHandlerData(commandClassId()).toMap();
    if (!map.contains(keyMode))
        return false;
    const quint8 mode = quint8(map.value(keyMode).toInt());
    if (mode != m_mode) {
        m_mode = mode;
        emit modeChanged(mode);
    }
    return true;
}

void SwitchAllHandler::get()
{
    const QSharedPointer<Node> n = node();
    if (!n)
        return;
    QPointer<SwitchAllHandler> self(this);
    queueCommandEx(
        n->nodeId(), n->endPointId(), CommandClass::SwitchAll::get(), CommandClassId::SwitchAll, 0x03,
        [self](bool ok, const QByteArray& reply) {
            quint8 mode = 0;
            if (!ok || !self || !CommandClass::SwitchAll::parseReport(reply, mode))
                return;
            if (mode != self->m_mode) {
                self->m_mode = mode;
                emit self->modeChanged(mode);
            }
            self->save();
        },
        5, -1);
}

void SwitchAllHandler::switchAllOn()
{
    queueCommand(broadcastNodeId, 0, CommandClass::SwitchAll::on(), true);
}

void SwitchAllHandler::switchAllOff()
{
    queueCommand(broadcastNodeId, 0, CommandClass::SwitchAll::off(), true);
}

void SwitchAllHandler::save()
{
    const QSharedPointer<Node> n = node();
    if (!n)
        return;
    QVariantMap map;
    map.insert(keyMode, int(m_mode));
    n->setSpecificHandlerData(commandClassId(), map);
}

} // namespace Meshlink
