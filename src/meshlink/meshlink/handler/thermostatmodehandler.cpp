#include "meshlink/handler/thermostatmodehandler.h"

#include "meshlink/commandClass/thermostatmode.h"
#include "meshlink/node.h"

#include <QDebug>
#include <QPointer>
#include <QVariantMap>

namespace Meshlink
{

namespace
{
    const QString keySupportedModes = QStringLiteral("supportedModes");
}

ThermostatModeHandler::ThermostatModeHandler(QWeakPointer<Node> node)
    : ICommandClassHandler(node)
{
}

QString ThermostatModeHandler::name() const
{
    return tr("Thermostat Mode");
}

QString ThermostatModeHandler::modeName(quint8 mode)
{
    switch (mode) {
    case 0:
        return tr("Off");
    case 1:
        return tr("Heat");
    case 2:
        return tr("Cool");
    case 3:
        return tr("Auto");
    case 4:
        return tr("Aux");
    case 5:
        return tr("Resume");
    case 6:
        return tr("Fan Only");
    case 7:
        return tr("Furnace");
    case 8:
        return tr("Dry Air");
    case 9:
        return tr("Moist Air");
    case 10:
        return tr("Auto Changeover");
    case 11:
        return tr("Energy Save Heat");
    case 12:
        return tr("Energy Save Cool");
    case 13:
        return tr("Away");
    default:
        return tr("Unknown %1").arg(mode);
    }
}

void ThermostatModeHandler::start()
{
    ICommandClassHandler::start();
    const QSharedPointer<Node> n = node();
    const QVariantList stored = n
        ? n->specificHandlerData(commandClassId()).toMap().value(keySupportedModes).toList()
        : QVariantList();
    if (!stored.isEmpty()) {
        for (const QVariant& v : stored)
            m_supported.append(quint8(v.toInt()));
        emit supportedModesChanged();
    } else {
        getSupported();
    }
    getMode();
}

void ThermostatModeHandler::onPoll()
{
    getMode();
}

void ThermostatModeHandler::setMode(quint8 mode)
{
    setModeInternal(mode, true);
}

void ThermostatModeHandler::getSupported()
{
    const QSharedPointer<Node> n = node();
    if (!n)
        return;
    QPointer<ThermostatModeHandler> self(this);
    queueCommandEx(
        n->nodeId(), n->endPointId(), CommandClass::ThermostatMode::supportedGet(), 0x40, 0x05,
        [self](bool ok, const QByteArray& reply) {
            if (!self)
                return;
            if (!ok) {
                self->setNodeStatus(false);
                return;
            }
            QList<quint8> modes;
            if (!CommandClass::ThermostatMode::parseSupportedReport(reply, modes))
                return;
            qDebug().noquote() << QStringLiteral("ThermostatModeHandler::getSupported / ") << modes;
            self->m_supported = modes;
            emit self->supportedModesChanged();
            self->saveSettings();
        },
        5, -1);
}

void ThermostatModeHandler::getMode()
{
    const QSharedPointer<Node> n = node();
    if (!n)
        return;
    QPointer<ThermostatModeHandler> self(this);
    queueCommandEx(
        n->nodeId(), n->endPointId(), CommandClass::ThermostatMode::get(), 0x40, 0x03,
        [self](bool ok, const QByteArray& reply) {
            if (!self)
                return;
            if (!ok)
                self->setNodeStatus(false);
            else
                self->handleReport(reply);
        },
        5, -1);
}

void ThermostatModeHandler::setModeInternal(quint8 mode, bool send)
{
    if (mode == m_mode)
        return;
    m_mode = mode;
    emit modeChanged(mode);
    const QSharedPointer<Node> n = node();
    if (!send || !n)
        return;
    QPointer<ThermostatModeHandler> self(this);
    queueCommand(
        n->nodeId(), n->endPointId(), CommandClass::ThermostatMode::set(mode), true, [self](bool ok) {
            if (self)
                self->setNodeStatus(ok);
        });
}

bool ThermostatModeHandler::onCommand(CommandPtr command)
{
    return command && handleReport(command->data());
}

bool ThermostatModeHandler::handleReport(const QByteArray& payload)
{
    quint8 mode = 0;
    if (!CommandClass::ThermostatMode::parseReport(payload, mode))
        return false;
    mode &= 0x1F;
    if (mode != m_mode) {
        m_mode = mode;
        emit modeChanged(mode);
    }
    setNodeStatus(true);
    return true;
}

void ThermostatModeHandler::saveSettings()
{
    const QSharedPointer<Node> n = node();
    if (!n)
        return;
    QVariantList list;
    for (quint8 m : qAsConst(m_supported))
        list << int(m);
    n->setSpecificHandlerData(commandClassId(), QVariantMap { { keySupportedModes, list } });
}

void ThermostatModeHandler::setNodeStatus(bool responding)
{
    if (const QSharedPointer<Node> n = node())
        n->setStatus(responding ? Node::Responding : Node::NotResponding);
}

} // namespace Meshlink
