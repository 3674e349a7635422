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
        case 0x20:
            factory = &make<BasicWidget>;
            break;
        case 0x25:
            factory = &make<SwitchBinaryWidget>;
            break;
        case 0x26:
            factory = &make<SwitchMultiLevelWidget>;
            break;
        case 0x27:
            factory = &make<SwitchAllWidget>;
            break;
        case 0x30:
            factory = &make<SensorBinaryWidget>;
            break;
        case 0x31:
            factory = &make<SensorMultiLevelWidget>;
            break;
        case 0x32:
            factory = &make<MeterWidget>;
            break;
        case 0x40:
            factory = &make<ThermostatModeWidget>;
            break;
        case 0x42:
            factory = &make<ThermostatOperatingStateWidget>;
            break;
        case 0x43:
            factory = &make<ThermostatSetpointWidget>;
            break;
        case 0x44:
            factory = &make<ThermostatFanModeWidget>;
            break;
        case 0x45:
            factory = &make<::ThermostatFanStateWidget>;
            break;
        case 0x47:
            factory = &make<ThermostatSetbackWidget>;
            break;
        case 0x62:
            factory = &make<DoorLockWidget>;
            break;
        case 0x71:
            factory = &make<AlarmWidget>;
            break;
        case 0x80:
            factory = &make<BatteryWidget>;
            break;
        case 0x85:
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
