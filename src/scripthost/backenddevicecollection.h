#pragma once

#include "script/luaapi.h"
#include "shared/devicecollection.h"

class IZandor6;

// A back-end script device's share of the device-manager model; its factories build the
// Lua-bound objects and announce them to the Lua device collection.
class BackEndDeviceCollection : public Nortavex::DeviceCollection
{
    Q_OBJECT

public:
    BackEndDeviceCollection(quint64 id, IZandor6* host, QObject* parent);

    void setLuaRef(lua_State* L, int reference);
    int luaRef() const { return m_luaRef; }
    void scriptDeinit(lua_State* L);

    Nortavex::Component* createComponent(const Nortavex::Component& description) override;
    Nortavex::Device* createDevice(const Nortavex::Device& description, Nortavex::Component* parent) override;
    Nortavex::Control* createControl(const Nortavex::Control& description, Nortavex::Device* parent) override;

    void onComponentUpdated(Nortavex::ComponentPtr component, const QString& sender) override;
    void onDeviceUpdated(Nortavex::DevicePtr device, const QString& sender) override;

public slots:
    void start() override;
    void stop() override;

private:
    bool selfCall(lua_State* L, const char* method, int nargs, int nresults);
    void luaCreate(lua_State* L, QObject* object);

    IZandor6* m_host;
    int m_luaRef = LUA_NOREF;
};
