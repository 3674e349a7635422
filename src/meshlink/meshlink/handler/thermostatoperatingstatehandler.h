#pragma once

#include "meshlink/handler/thermostatstatebytehandler.h"

namespace Meshlink
{

// Reads the operating state of a thermostat (idle, heating, cooling, ...).
class ThermostatOperatingStateHandler : public ThermostatStateByteHandler
{
    Q_OBJECT
public:
    explicit ThermostatOperatingStateHandler(QWeakPointer<Node> node);

    static QString stateName(quint8 state);

    QString name() const override;
    quint16 commandClassId() const override { return 0x42; }
};

} // namespace Meshlink
