#pragma once

#include "meshlink/handler/thermostatstatebytehandler.h"

namespace Meshlink
{

// Reads the fan state of a thermostat (idle or running).
class ThermostatFanStateHandler : public ThermostatStateByteHandler
{
    Q_OBJECT
public:
    explicit ThermostatFanStateHandler(QWeakPointer<Node> node);

    static QString stateName(quint8 state);

    QString name() const override;
    quint16 commandClassId() const override { return 0x45; }
};

} // namespace Meshlink
