#pragma once

#include "script/luaapi.h"
#include "shared/device.h"

#include <QObjectList>

class IZandor6;

// A device of a back-end script device, bound to its Lua object.
class BackendDevice : public Nortavex::Device
{
    Q_OBJECT

public:
    BackendDevice(IZandor6* host, const Nortavex::Device& description, QObject* parent);
    BackendDevice(IZandor6* host, QObject* parent);
    ~BackendDevice() override;

    void setLuaRef(int reference) { m_luaRef = reference; }
    int luaRef() const { return m_luaRef; }
    bool selfCall(lua_State* L, const char* method, int nargs, int nresults);
    void scriptStart();
    void scriptDeinit(lua_State* L);

public slots:
    void start() override;
    void stop() override;
    QObjectList controls(QString internalId);

    void onComponentIdChanged(quint64 id, Nortavex::DMObject::Type type);
    void onConfigChanged(quint64 id, Nortavex::DMObject::Type type);
    void onDevTemplateChanged(quint64 id, Nortavex::DMObject::Type type);
    void onEnabledChanged(quint64 id, Nortavex::DMObject::Type type);
    void onInternalIdChanged(quint64 id, Nortavex::DMObject::Type type);
    void onLocationIdChanged(quint64 id, Nortavex::DMObject::Type type);
    void onNameChanged(quint64 id, Nortavex::DMObject::Type type);
    void onStatusChanged(quint64 id, Nortavex::DMObject::Type type);

private:
    void connectSignals();
    void notify(const char* method);

    int m_luaRef = LUA_NOREF;
    IZandor6* m_host;
};
