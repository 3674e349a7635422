#pragma once

#include "meshlink/handler/icommandclasshandler.h"

namespace Meshlink
{

// Base of the thermostat handlers that only read one state byte (its 4 low bits) from the device
// and announce when it changes. The class's own get command and report parser are handed in.
class ThermostatStateByteHandler : public ICommandClassHandler
{
    Q_OBJECT
public:
    typedef QByteArray (*GetCommand)();
    typedef bool (*ReportParser)(const QByteArray& payload, quint8& state);

    quint8 state() const { return m_state; }

    void start() override;
    bool onCommand(Meshlink::CommandPtr command) override;

public slots:
    void onPoll() override;

signals:
    void stateChanged(uchar state);

protected:
    ThermostatStateByteHandler(QWeakPointer<Node> node, GetCommand get, ReportParser parse);

private:
    void getState();
    bool handleReport(const QByteArray& payload);

    GetCommand m_get;
    ReportParser m_parse;
    quint8 m_state = 0;
};

} // namespace Meshlink
