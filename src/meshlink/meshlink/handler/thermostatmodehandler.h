#pragma once

#include "meshlink/handler/icommandclasshandler.h"

#include <QList>

namespace Meshlink
{

// Learns once which modes a thermostat supports, reads its current mode and writes new ones.
class ThermostatModeHandler : public ICommandClassHandler
{
    Q_OBJECT
public:
    explicit ThermostatModeHandler(QWeakPointer<Node> node);

    quint8 mode() const { return m_mode; }
    const QList<quint8>& supportedModes() const { return m_supported; }
    void setMode(quint8 mode);

    static QString modeName(quint8 mode);

    void start() override;
    bool onCommand(Meshlink::CommandPtr command) override;
    QString name() const override;
    quint16 commandClassId() const override { return 0x40; }

public slots:
    void onPoll() override;

signals:
    void modeChanged(uchar mode);
    void supportedModesChanged();

private:
    void getMode();
    void getSupported();
    void setModeInternal(quint8 mode, bool send);
    bool handleReport(const QByteArray& payload);
    void saveSettings();

    quint8 m_mode = 0;
    QList<quint8> m_supported;
};

} // namespace Meshlink
