#pragma once

#include "insteoncommand.h"
#include "insteondevice.h"
#include "script/luaapi.h"

#include <QObject>

class IZandor6;
class PLM;
class InsteonComponent;
class InsteonDMDevice;
class InsteonControl;
namespace Nortavex
{
class Component;
}

// The bridge to the Lua device profiles: loads the module 'linkmodem' whenever the back end's
// Lua state opens, and calls its hooks for a device's name, devices, polls, value requests and
// received messages. Every hook falls back to a harmless answer when it is missing or fails.
class InsteonIntelligence : public QObject
{
    Q_OBJECT
public:
    InsteonIntelligence(IZandor6* host, QObject* parent = nullptr);
    ~InsteonIntelligence() override;

    void luaEvent(lua_State* L, bool open);
    // Lets go of the host (its Lua binder is unregistered); every hook then takes its no-Lua branch.
    void releaseHost();

    QString name(InsteonDevicePtr device);
    int aldbAddress(InsteonDevicePtr device);
    bool shouldPing(InsteonDevicePtr device);
    bool createDMDevices(InsteonDevicePtr device, Nortavex::Component* component);
    void poll(InsteonDevicePtr device, InsteonDMDevice* dmDevice, PLM* plm);
    void receive(const InsteonCommand& command, InsteonComponent* component, PLM* plm);
    void setValue(InsteonDevicePtr device, InsteonDMDevice* dmDevice, InsteonControl* control, PLM* plm,
        const QString& value, const QString& sender);

private:
    IZandor6* m_host;
    int m_luaHandle = -1;
};
