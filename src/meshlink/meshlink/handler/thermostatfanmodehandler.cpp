#include "meshlink/handler/thermostatfanmodehandler.h"

#include "meshlink/commandClass/thermostatfanmode.h"
#include "meshlink/node.h"

#include <QPointer>
#include <QVariantMap>

namespace Meshlink
{

namespace
{
    const QString keySupportedModes = QStringLiteral("supportedModes");
}

ThermostatFanModeHandler::ThermostatFanModeHandler(QWeakPointer<Node> node)
    : ICommandClassHandler(node)
{
}

QString ThermostatFanModeHandler::name() const
{
    return tr("Thermostat Fan Mode");
}

QString ThermostatFanModeHandler::modeName(quint8 mode)
{
    switch (mode) {
    case 0:
        return tr("Auto/Auto Low");
    case 1:
        return tr("Low");
    case 2:
        return tr("Auto High");
    case 3:
        return tr("High");
    case 4:
        return tr("Auto Medium");
    case 5:
        return tr("Medium");
    case 6:
        return tr("Circulation");
    case 7:
        return tr("Humidity Circulation");
    default:
        return tr("Reserved");
    }
}

void ThermostatFanModeHandler::start()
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

void ThermostatFanModeHandler::onPoll()
{
    getMode();
}

void ThermostatFanModeHandler::setMode(quint8 mode, bool off)
{
    setModeInternal(mode, off, true);
}

void ThermostatFanModeHandler::getSupported()
{
    const QSharedPointer<Node> n = node();
    if (!n)
        return;
    QPointer<ThermostatFanModeHandler> self(this);
    queueCommandEx(
        n->nodeId(), n->endPointId(), CommandClass::ThermostatFanMode::supportedGet(), 0x44, 0x05,
        [self](bool ok, const QByteArray& reply) {
            if (!self)
                return;
            if (!ok) {
                self->setNodeStatus(false);
                return;
            }
            QList<quint8> modes;
            if (!CommandClass::ThermostatFanMode::parseSupportedReport(reply, modes))
                return;
            self->m_supported = modes;
            emit self->supportedModesChanged();
            self->saveSettings();
        },
        5, -1);
}

void ThermostatFanModeHandler::getMode()
{
    const QSharedPointer<Node> n = node();
    if (!n)
        return;
    QPointer<ThermostatFanModeHandler> self(this);
    queueCommandEx(
        n->nodeId(), n->endPointId(), CommandClass::ThermostatFanMode::get(), 0x44, 0x03,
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

void ThermostatFanModeHandler::setModeInternal(quint8 mode, bool off, bool send)
{
    if (mode == m_mode && off == m_off)
        return;
    m_mode = mode;
    m_off = off;
    emit modeChanged(mode);
    const QSharedPointer<Node> n = node();
    if (!send || !n)
        return;
    QPointer<ThermostatFanModeHandler> self(this);
    queueCommand(
        n->nodeId(), n->endPointId(), CommandClass::ThermostatFanMode::set(off, mode), true, [self](bool ok) {
            if (self)
                self->setNodeStatus(ok);
        });
}

bool ThermostatFanModeHandler::onCommand(CommandPtr command)
{
    return command && handleReport(command->data());
}

bool ThermostatFanModeHandler::handleReport(const QByteArray& payload)
{
    bool off = false;
    quint8 mode = 0;
    if (!CommandClass::ThermostatFanMode::parseReport(payload, off, mode))
        return false;
    setNodeStatus(true);
    mode &= 0x0F;
    if (mode != m_mode || off != m_off) {
        m_mode = mode;
        m_off = off;
        emit modeChanged(mode);
    }
    return true;
}

void ThermostatFanModeHandler::saveSettings()
{
    const QSharedPointer<Node> n = node();
    if (!n)
        return;
    QVariantList list;
    for (quint8 m : qAsConst(m_supported))
        list << int(m);
    n->setSpecificHandlerData(commandClassId(), QVariantMap { { keySupportedModes, list } });
}

void ThermostatFanModeHandler::setNodeStatus(bool responding)
{
    if (const QSharedPointer<Node> n = node())
        n->setStatus(responding ? Node::Responding : Node::NotResponding);
}

} // namespace Meshlink
