#include "meshlink/handler/doorlockhandler.h"
#include "meshlink/logging.h"

#include "meshlink/commandClass/doorlock.h"
#include "meshlink/commandclasses.h"
#include "meshlink/node.h"

#include <QDebug>
#include <QPointer>

namespace Meshlink
{

DoorLockHandler::DoorLockHandler(QSharedPointer<Node> node)
    : ICommandClassHandler(node.toWeakRef())
{
}

QString DoorLockHandler::name() const
{
    return tr("Door Lock");
}

QString DoorLockHandler::lockModeName(quint8 mode)
{
    switch (mode) {
    case 0x00:
        return tr("Door Unsecured");
    case 0x01:
        return tr("Door Unsecured with timeout");
    case 0x10:
        return tr("Door Unsecured for inside Door Handles");
    case 0x11:
        return tr("Door Unsecured for inside Door Handles with timeout");
    case 0x20:
        return tr("Door Unsecured for outside Door Handles");
    case 0x21:
        return tr("Door Unsecured for outside Door Handles with timeout");
    case 0xFF:
        return tr("Door Secured");
    default:
        return tr("Unknown");
    }
}

void DoorLockHandler::start()
{
    ICommandClassHandler::start();
    onPoll();
}

void DoorLockHandler::onPoll()
{
    get();
}

void DoorLockHandler::setLockMode(quint8 mode)
{
    setLockModeInternal(mode, true);
}

// A mode set by the user is announced only once the lock has acknowledged it.
void DoorLockHandler::setLockModeInternal(quint8 mode, bool send)
{
    if (!send) {
        store(mode);
        return;
    }
    const QSharedPointer<Node> n = node();
    if (!n)
        return;
    QWeakPointer<Node> weak = n;
    QPointer<DoorLockHandler> self(this);
    queueCommand(n->nodeId(), n->endPointId(), CommandClass::DoorLock::operationSet(mode), true,
        [weak, self, mode](bool ok) {
            const QSharedPointer<Node> owner = weak.toStrongRef();
            if (!ok) {
                qCDebug(lcMeshlink).noquote()
                    << QStringLiteral("DoorLockHandler::setLockModeInternal / Failed to set lock mode");
                if (owner)
                    owner->setStatus(Node::NotResponding);
                return;
            }
            qCDebug(lcMeshlink).noquote()
                << QStringLiteral("DoorLockHandler::setLockModeInternal / lock mode set ") << int(mode);
            if (owner)
                owner->setStatus(Node::Responding);
            if (self)
                self->store(mode);
        });
}

void DoorLockHandler::get()
{
    const QSharedPointer<Node> n = node();
    if (!n)
        return;
    QWeakPointer<Node> weak = n;
    queueCommandEx(
        n->nodeId(), n->endPointId(), CommandClass::DoorLock::operationGet(), CommandClassId::DoorLock, 0x03,
        [weak](bool ok, const QByteArray&) {
            if (ok)
                return;
            if (const QSharedPointer<Node> owner = weak.toStrongRef())
                owner->setStatus(Node::NotResponding);
            qCDebug(lcMeshlink).noquote() << QStringLiteral("DoorLockHandler::get / could not get door lock");
        },
        5, -1);
}

bool DoorLockHandler::onCommand(CommandPtr command)
{
    quint8 mode = 0, outside = 0, inside = 0, condition = 0, minutes = 0, seconds = 0;
    if (!command
        || !CommandClass::DoorLock::parseOperationReport(
            command->data(), mode, outside, inside, condition, minutes, seconds))
        return false;
    if (const QSharedPointer<Node> n = node())
        n->setStatus(Node::Responding);
    store(mode);
    m_valid = true;
    return true;
}

void DoorLockHandler::store(quint8 mode)
{
    if (mode == m_lockMode)
        return;
    m_lockMode = mode;
    emit lockModeChanged(mode);
}

} // namespace Meshlink
