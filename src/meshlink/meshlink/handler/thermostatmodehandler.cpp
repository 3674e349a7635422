#include "meshlink/handler/thermostatmodehandler.h"
#include "meshlink/logging.h"

#include "meshlink/commandClass/thermostatmode.h"
#include "meshlink/handler/thermostathandlercommon.h"

#include <QDebug>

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
    const QList<quint8> stored = ThermostatHandlerCommon::storedList(this, keySupportedModes);
    if (!stored.isEmpty()) {
        m_supported += stored;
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
    ThermostatHandlerCommon::requestReport(
        this, CommandClass::ThermostatMode::supportedGet(), 0x05, [this](const QByteArray& reply) {
            QList<quint8> modes;
            if (!CommandClass::ThermostatMode::parseSupportedReport(reply, modes))
                return;
            qCDebug(lcMeshlink).noquote()
                << QStringLiteral("ThermostatModeHandler::getSupported / ") << modes;
            m_supported = modes;
            emit supportedModesChanged();
            saveSettings();
        });
}

void ThermostatModeHandler::getMode()
{
    ThermostatHandlerCommon::requestReport(this, CommandClass::ThermostatMode::get(), 0x03,
        [this](const QByteArray& reply) { handleReport(reply); });
}

void ThermostatModeHandler::setModeInternal(quint8 mode, bool send)
{
    if (mode == m_mode)
        return;
    m_mode = mode;
    emit modeChanged(mode);
    if (send)
        ThermostatHandlerCommon::sendSet(this, CommandClass::ThermostatMode::set(mode));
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
    ThermostatHandlerCommon::setNodeStatus(this, true);
    return true;
}

void ThermostatModeHandler::saveSettings()
{
    ThermostatHandlerCommon::storeList(this, keySupportedModes, m_supported);
}

} // namespace Meshlink
