#pragma once

#include "meshlink/handler/icommandclasshandler.h"

#include <QList>

namespace Meshlink
{

// Learns once which fan modes a thermostat supports, reads the fan mode with its off flag and
// writes new ones.
class ThermostatFanModeHandler : public ICommandClassHandler
{
    Q_OBJECT
public:
    explicit ThermostatFanModeHandler(QWeakPointer<Node> node);

    quint8 mode() const { return m_mode; }
    bool off() const { return m_off; }
    const QList<quint8>& supportedModes() const { return m_supported; }
    void setMode(quint8 mode, bool off);

    static QString modeName(quint8 mode);

    void start() override;
    bool onCommand(Meshlink::CommandPtr command) override;
    QString name() const override;
    quint16 commandClassId() const override { return 0x44; }

public slots:
    void onPoll() override;

signals:
    void modeChanged(uchar mode);
    void supportedModesChanged();

private:
    void getMode();
    void getSupported();
    void setModeInternal(quint8 mode, bool off, bool send);
    bool handleReport(const QByteArray& payload);
    void saveSettings();

    quint8 m_mode = 0;
    bool m_off = false;
    QList<quint8> m_supported;
};

} // namespace Meshlink
