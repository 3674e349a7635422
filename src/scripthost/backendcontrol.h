#pragma once

#include "script/luaapi.h"
#include "shared/control.h"

class IZandor6;

// A control of a back-end script device, bound to its Lua object; value requests go to Lua,
// which decides whether the value changes.
class BackendControl : public Nortavex::Control
{
    Q_OBJECT

public:
    BackendControl(IZandor6* host, const Nortavex::Control& description, QObject* parent);
    BackendControl(IZandor6* host, QObject* parent);
    ~BackendControl() override;

    void setLuaRef(int reference) { m_luaRef = reference; }
    int luaRef() const { return m_luaRef; }
    bool selfCall(lua_State* L, const char* method, int nargs, int nresults);
    void scriptDeinit(lua_State* L);

public slots:
    void requestValueChange(QString value, QString sender) override;

    void onValueChanged(quint64 id, Nortavex::DMObject::Type type);
    void onConfigChanged(quint64 id, Nortavex::DMObject::Type type);
    void onDconfigChanged(quint64 id, Nortavex::DMObject::Type type);
    void onDeviceIdChanged(quint64 id, Nortavex::DMObject::Type type);
    void onInternalIdChanged(quint64 id, Nortavex::DMObject::Type type);
    void onNameChanged(quint64 id, Nortavex::DMObject::Type type);
    void onDtypeChanged(quint64 id, Nortavex::DMObject::Type type);

private:
    void connectSignals();
    void notify(const char* method);

    IZandor6* m_host;
    int m_luaRef = LUA_NOREF;
};
