#pragma once

#include "x10defs.h"

#include <QList>
#include <QMap>
#include <QObject>
#include <QSharedPointer>
#include <QStringList>

struct lua_State;
class IZandor6;
class X10serialPluginDevice;
namespace Nortavex
{
namespace Script
{
    class ILua;
}
} // namespace Nortavex

// The Lua library "x10serial": X10 commands from scripts and Lua functions called for received
// power-line traffic. Exists in the back end only, from each opening of the Lua state to its closing.
class CM11Lua : public QObject
{
    Q_OBJECT
public:
    explicit CM11Lua(QObject* parent = nullptr);

    void setHost(IZandor6* host);
    void setDevice(X10serialPluginDevice* device);
    void bindLua(lua_State* L, bool open);

    // The completion of a command sent with a Lua function. A reference taken in an earlier
    // Lua state (generation) means nothing now and is dropped.
    void callback(bool ok, int ref, quint64 generation);
    void luaEventCallback(
        QSharedPointer<Nortavex::Script::ILua> lua, int ref, QList<QString> addresses, QList<int> values);

    IZandor6* host() const { return m_host; }
    X10serialPluginDevice* device() const { return m_device; }
    quint64 generation() const { return m_generation; }

public slots:
    void onDimEvent(QStringList addresses, int percent);
    void onBrightEvent(QStringList addresses, int percent);
    void onCommandEvent(QStringList addresses, X10Defs::X10Function f);

private:
    friend struct CM11LuaFunctions;
    void deliver(const char* owner, const QStringList& addresses, const QList<int>& values);

    IZandor6* m_host = nullptr;
    X10serialPluginDevice* m_device = nullptr;
    int m_nextId = 100;
    QMap<int, int> m_registrations;
    // Counts openings of the Lua state; 0 while none is open.
    quint64 m_generation = 0;
    quint64 m_openings = 0;
};
