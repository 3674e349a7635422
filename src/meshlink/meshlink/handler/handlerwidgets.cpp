#include "handlerwidgets.h"

#include "alarmwidget.h"
#include "associationwidget.h"
#include "basicwidget.h"
#include "batterywidget.h"
#include "doorlockwidget.h"
#include "meterwidget.h"
#include "sensorbinarywidget.h"
#include "sensormultilevelwidget.h"
#include "switchallwidget.h"
#include "switchbinarywidget.h"
#include "switchmultilevelwidget.h"
#include "thermostatfanmodewidget.h"
#include "thermostatfanstatewidget.h"
#include "thermostatmodewidget.h"
#include "thermostatoperatingstatewidget.h"
#include "thermostatsetbackwidget.h"
#include "thermostatsetpointwidget.h"

#include "meshlink/commandclasses.h"
#include "meshlink/node.h"

namespace Meshlink
{

namespace
{
    template <class W> QWidget* make(Controller* controller, QSharedPointer<Node> node, QWidget* parent)
    {
        return new W(controller, node, parent);
    }
} // namespace

QList<QWidget*> createHandlerWidgets(Controller* controller, QSharedPointer<Node> node, QWidget* parent)
{
    QList<QWidget*> widgets;
    if (!node)
        return widgets;
    for (quint16 id : node->commandClasses()) {
        if (!node->handler(id))
            continue;
        QWidget* (*factory)(Controller*, QSharedPointer<Node>, QWidget*) = nullptr;
        switch (id) {
        case CommandClassId::Basic:
            factory = &make<BasicWidget>;
            break;
        case CommandClassId::SwitchBinary:
            factory = &make<SwitchBinaryWidget>;
            break;
        case CommandClassId::SwitchMultilevel:
            factory = &make<SwitchMultiLevelWidget>;
            break;
        case CommandClassId::SwitchAll:
            factory = &make<SwitchAllWidget>;
            break;
        case CommandClassId::SensorBinary:
            factory = &make<SensorBinaryWidget>;
            break;
        case CommandClassId::SensorMultilevel:
            factory = &make<SensorMultiLevelWidget>;
            break;
        case CommandClassId::Meter:
            factory = &make<MeterWidget>;
            break;
        case CommandClassId::ThermostatMode:
            factory = &make<ThermostatModeWidget>;
            break;
        case CommandClassId::ThermostatOperatingState:
            factory = &make<ThermostatOperatingStateWidget>;
            break;
        case CommandClassId::ThermostatSetpoint:
            factory = &make<ThermostatSetpointWidget>;
            break;
        case CommandClassId::ThermostatFanMode:
            factory = &make<ThermostatFanModeWidget>;
            break;
        case CommandClassId::ThermostatFanState:
            factory = &make<::ThermostatFanStateWidget>;
            break;
        case CommandClassId::ThermostatSetback:
            factory = &make<ThermostatSetbackWidget>;
            break;
        case CommandClassId::DoorLock:
            factory = &make<DoorLockWidget>;
            break;
        case CommandClassId::Alarm:
            factory = &make<AlarmWidget>;
            break;
        case CommandClassId::Battery:
            factory = &make<BatteryWidget>;
            break;
        case CommandClassId::Association:
            factory = &make<AssociationWidget>;
            break;
        default:
            break;
        }
        if (factory)
            widgets << factory(controller, node, parent);
    }
    return widgets;
}

} // namespace Meshlink
