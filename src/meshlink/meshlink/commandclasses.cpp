#include "meshlink/commandclasses.h"

#include "meshlink/handler/alarmhandler.h"
#include "meshlink/handler/associationhandler.h"
#include "meshlink/handler/basichandler.h"
#include "meshlink/handler/batteryhandler.h"
#include "meshlink/handler/configurationhandler.h"
#include "meshlink/handler/doorlockhandler.h"
#include "meshlink/handler/meterhandler.h"
#include "meshlink/handler/sensorbinaryhandler.h"
#include "meshlink/handler/sensormultilevelhandler.h"
#include "meshlink/handler/switchallhandler.h"
#include "meshlink/handler/switchbinaryhandler.h"
#include "meshlink/handler/switchmultilevelhandler.h"
#include "meshlink/handler/thermostatfanmodehandler.h"
#include "meshlink/handler/thermostatfanstatehandler.h"
#include "meshlink/handler/thermostatmodehandler.h"
#include "meshlink/handler/thermostatoperatingstatehandler.h"
#include "meshlink/handler/thermostatsetbackhandler.h"
#include "meshlink/handler/thermostatsetpointhandler.h"

namespace Meshlink
{

namespace
{

    template <class Handler> ICommandClassHandler* make(QWeakPointer<Node> node, IMeshlinkAPI*)
    {
        return new Handler(node);
    }

    template <> ICommandClassHandler* make<AssociationHandler>(QWeakPointer<Node> node, IMeshlinkAPI* api)
    {
        return new AssociationHandler(node, api);
    }

    struct Entry {
        quint16 id;
        ICommandClassHandler* (*create)(QWeakPointer<Node>, IMeshlinkAPI*);
    };

    const Entry handlers[] = {
        { CommandClassId::Basic, make<BasicHandler> },
        { CommandClassId::SwitchBinary, make<SwitchBinaryHandler> },
        { CommandClassId::SwitchMultilevel, make<SwitchMultiLevelHandler> },
        { CommandClassId::SwitchAll, make<SwitchAllHandler> },
        { CommandClassId::SensorBinary, make<SensorBinaryHandler> },
        { CommandClassId::SensorMultilevel, make<SensorMultiLevelHandler> },
        { CommandClassId::Meter, make<MeterHandler> },
        { CommandClassId::ThermostatMode, make<ThermostatModeHandler> },
        { CommandClassId::ThermostatOperatingState, make<ThermostatOperatingStateHandler> },
        { CommandClassId::ThermostatSetpoint, make<ThermostatSetpointHandler> },
        { CommandClassId::ThermostatFanMode, make<ThermostatFanModeHandler> },
        { CommandClassId::ThermostatFanState, make<ThermostatFanStateHandler> },
        { CommandClassId::ThermostatSetback, make<ThermostatSetbackHandler> },
        { CommandClassId::DoorLock, make<DoorLockHandler> },
        { CommandClassId::Configuration, make<ConfigurationHandler> },
        { CommandClassId::Alarm, make<AlarmHandler> },
        { CommandClassId::Battery, make<BatteryHandler> },
        { CommandClassId::Association, make<AssociationHandler> },
    };

} // namespace

QSharedPointer<ICommandClassHandler> createCommandClassHandler(
    quint16 commandClass, QWeakPointer<Node> node, IMeshlinkAPI* api)
{
    for (const Entry& entry : handlers) {
        if (entry.id == commandClass)
            return QSharedPointer<ICommandClassHandler>(entry.create(node, api));
    }
    return {};
}

} // namespace Meshlink
