#pragma once

#include "script/luaapi.h"
#include "shared/component.h"

class IZandor6;

// A component of a back-end script device, bound to the Lua object its collection made for it.
class BackendComponent : public Nortavex::Component
{
    Q_OBJECT

public:
    BackendComponent(IZandor6* host, const Nortavex::Component& description, QObject* parent);
    BackendComponent(IZandor6* host, QObject* parent);
    ~BackendComponent() override;

    void setLuaRef(int reference) { m_luaRef = reference; }
    int luaRef() const { return m_luaRef; }
    bool selfCall(lua_State* L, const char* method, int nargs, int nresults);
    // The Lua start, used by the collection's replay.
    void scriptStart();
    void scriptDeinit(lua_State* L);

public slots:
    void start() override;
    void stop() override;

    void onConfigChanged(quint64 id, Nortavex::DMObject::Type type);
    void onEnabledChanged(quint64 id, Nortavex::DMObject::Type type);
    void onInternalIdChanged(quint64 id, Nortavex::DMObject::Type type);
    void onNameChanged(quint64 id, Nortavex::DMObject::Type type);

private:
    void connectSignals();
    void notify(const char* method);

    int m_luaRef = LUA_NOREF;
    IZandor6* m_host;
};
