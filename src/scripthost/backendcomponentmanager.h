#pragma once

#include "backenddevicecollection.h"

#include "script/luaapi.h"
#include "zandor/izandorcomponentmanager.h"

class IZandor6;

// A back-end script device's bridge to the device manager. Scripts call its slots with JSON.
class BackEndComponentManager : public IZandorComponentManager
{
    Q_OBJECT

public:
    BackEndComponentManager(quint64 id, IZandor6* host);
    ~BackEndComponentManager() override;

    Nortavex::DeviceCollection* deviceCollection() override;

    void setLuaRef(lua_State* L, int reference);
    int luaRef() const { return m_luaRef; }
    void scriptDeinit(lua_State* L);

public slots:
    bool createDevs(QString json);
    bool deleteDevices(QString json);
    bool deleteControls(QString json);

private:
    bool selfCall(lua_State* L, const char* method, int nargs, int nresults);
    bool parseIds(const QString& json, QList<quint64>& ids);

    int m_luaRef = LUA_NOREF;
    quint64 m_id;
    IZandor6* m_host;
    BackEndDeviceCollection m_collection;
};

Q_DECLARE_METATYPE(BackEndComponentManager*)
