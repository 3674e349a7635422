#pragma once

#include "meshlink/handler/icommandclasshandler.h"

namespace Meshlink
{

// Reads and writes the setback (type and state byte) of a thermostat.
class ThermostatSetbackHandler : public ICommandClassHandler
{
    Q_OBJECT
public:
    explicit ThermostatSetbackHandler(QWeakPointer<Node> node);

    quint8 setbackType() const { return m_type; }
    quint8 setbackState() const { return m_state; }
    void setState(quint8 type, quint8 state);

    void start() override;
    bool onCommand(Meshlink::CommandPtr command) override;
    QString name() const override;
    quint16 commandClassId() const override { return 0x47; }

public slots:
    void onPoll() override;

signals:
    void stateChanged(uchar type, uchar state);

private:
    void getState();
    void setStateInternal(quint8 type, quint8 state, bool send);
    bool handleReport(const QByteArray& payload);

    quint8 m_type = 0;
    quint8 m_state = 0;
};

} // namespace Meshlink
