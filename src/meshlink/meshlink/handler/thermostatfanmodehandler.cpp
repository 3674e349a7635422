#include "meshlink/handler/thermostatfanmodehandler.h"

#include "meshlink/commandClass/thermostatfanmode.h"
#include "meshlink/handler/thermostathandlercommon.h"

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
    const QList<quint8> stored = ThermostatHandlerCommon::storedList(this, keySupportedModes);
    if (!stored.isEmpty()) {
        m_supported += stored;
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
    ThermostatHandlerCommon::requestReport(
        this, CommandClass::ThermostatFanMode::supportedGet(), 0x05, [this](const QByteArray& reply) {
            QList<quint8> modes;
            if (!CommandClass::ThermostatFanMode::parseSupportedReport(reply, modes))
                return;
            m_supported = modes;
            emit supportedModesChanged();
            saveSettings();
        });
}

void ThermostatFanModeHandler::getMode()
{
    ThermostatHandlerCommon::requestReport(this, CommandClass::ThermostatFanMode::get(), 0x03,
        [this](const QByteArray& reply) { handleReport(reply); });
}

void ThermostatFanModeHandler::setModeInternal(quint8 mode, bool off, bool send)
{
    if (mode == m_mode && off == m_off)
        return;
    m_mode = mode;
    m_off = off;
    emit modeChanged(mode);
    if (send)
        ThermostatHandlerCommon::sendSet(this, CommandClass::ThermostatFanMode::set(off, mode));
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
    ThermostatHandlerCommon::setNodeStatus(this, true);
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
    ThermostatHandlerCommon::storeList(this, keySupportedModes, m_supported);
}

} // namespace Meshlink
