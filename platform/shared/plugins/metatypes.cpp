#include "shared/metatypes.h"

#include <QMetaType>
#include <mutex>

#include "shared/basenode.h"
#include "shared/commandnode.h"
#include "shared/component.h"
#include "shared/control.h"
#include "shared/device.h"
#include "shared/dmobject.h"
#include "shared/event.h"
#include "shared/isettings.h"
#include "shared/location.h"
#include "shared/luavariable.h"
#include "shared/plugindevice.h"
#include "zandor/izandoraction.h"

namespace Nortavex
{

namespace
{

    // Registers T under each name; later names become aliases of the first.
    template <typename T> void registerNames(std::initializer_list<const char*> names)
    {
        for (const char* name : names)
            qRegisterMetaType<T>(name);
    }

    void registerAll()
    {
        registerNames<BaseNodePtr>({ "Nortavex::BaseNodePtr", "BaseNodePtr" });
        registerNames<CommandNodePtr>({ "Nortavex::CommandNodePtr", "CommandNodePtr" });
        registerNames<EventPtr>({ "Nortavex::EventPtr", "EventPtr" });
        registerNames<QList<EventPtr>>({ "QList<Nortavex::EventPtr>", "QList<EventPtr>" });

        registerNames<ComponentPtr>({ "Nortavex::ComponentPtr", "ComponentPtr" });
        registerNames<DevicePtr>({ "Nortavex::DevicePtr", "DevicePtr" });
        registerNames<ControlPtr>({ "Nortavex::ControlPtr", "ControlPtr" });
        registerNames<ComponentList>({ "Nortavex::ComponentList", "ComponentList",
            "QList<Nortavex::ComponentPtr>", "QList<ComponentPtr>" });
        registerNames<QList<DevicePtr>>({ "QList<Nortavex::DevicePtr>", "QList<DevicePtr>" });
        registerNames<QList<ControlPtr>>({ "QList<Nortavex::ControlPtr>", "QList<ControlPtr>" });
        registerNames<LocationPtr>({ "Nortavex::LocationPtr", "LocationPtr" });
        registerNames<QList<LocationPtr>>({ "QList<Nortavex::LocationPtr>", "QList<LocationPtr>" });

        registerNames<LuaVariablePtr>({ "LuaVariablePtr" });
        registerNames<QList<LuaVariablePtr>>({ "QList<LuaVariablePtr>" });
        registerNames<PluginDevicePtr>({ "PluginDevicePtr" });
        registerNames<QList<PluginDevicePtr>>({ "QList<PluginDevicePtr>" });
        registerNames<ZandorActionList>({ "ZandorActionList" });

        registerNames<Device::Status>({ "Nortavex::Device::Status", "Device::Status" });
        registerNames<DMObject::Type>({ "Nortavex::DMObject::Type", "DMObject::Type" });
        registerNames<ISettings::UnitSystem>({ "Nortavex::ISettings::UnitSystem", "ISettings::UnitSystem" });
    }

} // namespace

void registerMetaTypes()
{
    static std::once_flag once;
    std::call_once(once, registerAll);
}

} // namespace Nortavex
