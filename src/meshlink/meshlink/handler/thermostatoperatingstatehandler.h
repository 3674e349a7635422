#pragma once

#include "meshlink/handler/icommandclasshandler.h"

namespace Meshlink
{

// Reads the operating state of a thermostat (idle, heating, cooling, ...).
class ThermostatOperatingStateHandler : public ICommandClassHandler
{
    Q_OBJECT
public:
    explicit ThermostatOperatingStateHandler(QWeakPointer<Node> node);

    quint8 state() const { return m_state; }
    static QString stateName(quint8 state);

    void start() override;
    bool onCommand(Meshlink::CommandPtr command) override;
    QString name() const override;
    quint16 commandClassId() const override { return 0x42; }

public slots:
    void onPoll() override;

signals:
    void stateChanged(uchar state);

private:
    void getState();
    bool handleReport(const QByteArray& payload);
    void setNodeStatus(bool responding);

    quint8 m_state = 0;
};

} // namespace Meshlink
