#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QSharedPointer>
#include <QString>
#include <QStringList>
#include <functional>

#include "zandor/iqueryinterface.h"

struct lua_State;

namespace Nortavex
{
class BaseNode;
class Event;
class IKVCommands;
class ISettings;
namespace Script
{
    class ILua;
}
} // namespace Nortavex

// The host a plug-in gets in devices() and init(): the back end (the engine) or a front end.
// Operations without a body must be supplied by every host.
class IZandor6 : public IQueryInterface
{
public:
    enum LogLevel { Message = 0, Warning = 1, Error = 2, Critical = 3 };

    ~IZandor6() override = default;

    // Holding the result is exclusive use of the engine's Lua state; null where there is none.
    virtual QSharedPointer<Nortavex::Script::ILua> getLua(const QString& owner) = 0;
    // modifier: 1 on, 2 off, 4 repeat.
    virtual void triggerEvent(const QString& eventString, int deviceId, QStringList payloads, int modifier)
        = 0;
    virtual void log(IZandor6::LogLevel level, const QString& source, const QString& message,
        const QString& fileId, quint64 nodeId)
        = 0;
    virtual void log(IZandor6::LogLevel level, const QString& source, const QString& message,
        QSharedPointer<Nortavex::BaseNode> node)
        = 0;
    virtual void console(const QString& text) = 0;
    virtual QString parseString(const QString& text) = 0;
    virtual QByteArray loadSettings(quint64 deviceId) = 0;
    virtual void saveSettings(quint64 deviceId, const QByteArray& data) = 0;
    // The result is an IZandorAction::Return value or, when a command of the run suspended it to
    // finish its work elsewhere (IZandor6Private::suspendRun), the back end's own value for that:
    // a command that runs a node hands the result on as its own, as goto does.
    virtual int triggerNode(const QString& fileId, quint64 nodeId, bool* found) = 0;
    virtual int triggerNode(
        const QString& fileId, quint64 nodeId, QSharedPointer<Nortavex::Event> event, bool* found)
        = 0;
    virtual QString nodePath(const QString& fileId, quint64 nodeId) = 0;
    virtual Nortavex::ISettings* settings() = 0;
    virtual bool isBackEnd() = 0;
    // The binder runs with (state, true) after the state opens and (state, false) before it closes.
    virtual int registerForLuaEvents(std::function<void(lua_State*, bool)> binder, int priority) = 0;
    virtual void unregisterForLuaEvents(int handle) = 0;
    virtual int frontEndTrigger(const QString& fileId, quint64 nodeId, QSharedPointer<Nortavex::Event> event,
        const QString& session, const QByteArray& payload)
        = 0;
    virtual QStringList stringList() = 0;
    virtual Nortavex::IKVCommands* kvCommands() = 0;
    virtual void registerEvents(const QList<Nortavex::Event>& events) = 0;
    virtual void unregisterEvents(const QList<Nortavex::Event>& events) = 0;
};

#define IZandor6_iid "IZandor6"

Q_DECLARE_INTERFACE(IZandor6, IZandor6_iid)
