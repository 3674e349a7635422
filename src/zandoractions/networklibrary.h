#pragma once

#include "script/luaapi.h"
#include "shared/emailer.h"

#include <QSharedPointer>
#include <atomic>

class IZandor6;
class ZandorActionsDevice;

namespace Nortavex
{

// One opening of the engine's Lua state as the library network sees it. The functions and every
// pending completion reach the device only through it; it is cleared when the state closes or the
// device deinitialises or goes, so a saved network.get does nothing and a late completion drops its
// reference uncalled (the reference belonged to the state that made it).
struct NetworkSession {
    explicit NetworkSession(ZandorActionsDevice* owner)
        : device(owner)
    {
    }
    std::atomic<ZandorActionsDevice*> device;
};
typedef QSharedPointer<NetworkSession> NetworkSessionPtr;

// The mail of network.sendEmail: calls the script's callback with the outcome, from the worker
// thread that sent it, under the Lua lock.
class LuaEmailer : public Emailer
{
    Q_OBJECT

public:
    LuaEmailer(int idx, IEmailSettings& settings, QObject* parent, IZandor6* host, NetworkSessionPtr session);

public slots:
    void _sent(bool success, void* extraData);

private:
    int m_Idx;
    IZandor6* m_host;
    NetworkSessionPtr m_session;
};

namespace NetworkLibrary
{
    // Registers the global table network (sendEmail, get, post) bound to the session.
    void open(lua_State* L, const NetworkSessionPtr& session);
    // Sets the global network to nil.
    void close(lua_State* L);
} // namespace NetworkLibrary

} // namespace Nortavex
