#include "networklibrary.h"

#include "httphandler.h"
#include "mailsender/mimepart.h"
#include "script/ilua.h"
#include "script/luafunctions.h"
#include "shared/isettings.h"
#include "zandor/izandor6.h"
#include "zandoractionsdevice.h"

#include "zandoractionslogging.h"
#include <QDebug>
#include <new>

namespace Nortavex
{

namespace
{
    const char* const SessionType = "zandoractions.network.session";

    int collectSession(lua_State* L)
    {
        auto* session = static_cast<NetworkSessionPtr*>(luaL_checkudata(L, 1, SessionType));
        session->~NetworkSessionPtr();
        return 0;
    }

    NetworkSessionPtr sessionOf(lua_State* L)
    {
        auto* session = static_cast<NetworkSessionPtr*>(lua_touserdata(L, lua_upvalueindex(1)));
        return session ? *session : NetworkSessionPtr();
    }

    ZandorActionsDevice* deviceOf(const NetworkSessionPtr& session)
    {
        return session ? session->device.load() : nullptr;
    }

    void http_callback(
        IZandor6* host, NetworkSessionPtr session, int ref, bool success, int status, QByteArray body)
    {
        if (ref == LUA_NOREF)
            return;
        if (!deviceOf(session)) {
            qCDebug(lcZandorActions) << "http_callback / the Lua state that made the request is gone";
            return;
        }
        QSharedPointer<Script::ILua> lua = host->getLua(QStringLiteral("http_callback"));
        if (!lua) {
            qCDebug(lcZandorActions) << "http_callback / could not get lua state";
            return;
        }
        // Checked again under the lock: the state may have closed while we waited for it.
        if (!deviceOf(session))
            return;
        lua_State* L = lua->state();
        lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
        if (lua_type(L, -1) == LUA_TFUNCTION) {
            lua_pushboolean(L, success);
            lua_pushinteger(L, status);
            luaP_pushByteArray(L, body);
            QString error;
            if (!luaP_pcall(L, 3, 0, host, QStringLiteral("http_callback"), error))
                qCDebug(lcZandorActions) << "http_callback / error " << error;
        } else {
            qCDebug(lcZandorActions) << "http_callback / reference was not a function.";
        }
        luaL_unref(L, LUA_REGISTRYINDEX, ref);
        lua_settop(L, 0);
    }

    struct RequestOptions {
        int timeout = 0;
        QString user;
        QString password;
        QStringList headers;
    };

    // The optional block of get and post from index n: time-out (only when a number), user,
    // password, header table.
    RequestOptions readOptions(lua_State* L, int n)
    {
        RequestOptions options;
        if (lua_type(L, n) == LUA_TNUMBER) {
            options.timeout = int(lua_tointeger(L, n));
            ++n;
        }
        options.user = luaP_toString(L, n, QString());
        options.password = luaP_toString(L, n + 1, QString());
        const int headers = n + 2;
        if (lua_type(L, headers) == LUA_TTABLE) {
            lua_pushnil(L);
            while (lua_next(L, headers) != 0) {
                // Numbers count as text, as lua_isstring says.
                if (lua_isstring(L, -1))
                    options.headers << luaP_toString(L, -1);
                lua_pop(L, 1);
            }
        }
        return options;
    }

    int callbackRef(lua_State* L, int idx)
    {
        return lua_type(L, idx) == LUA_TFUNCTION ? luaP_ref(L, idx) : LUA_NOREF;
    }

    // The HTTP handler and the completion that hands the outcome to the Lua callback at ref;
    // null when the device is gone.
    HTTPHandler* handlerFor(lua_State* L, int ref, HTTPCompletion* completion)
    {
        const NetworkSessionPtr session = sessionOf(L);
        ZandorActionsDevice* device = deviceOf(session);
        if (!device || !device->host() || !device->httpHandler())
            return nullptr;
        IZandor6* host = device->host();
        *completion = [host, session, ref](bool success, int status, QByteArray body) {
            http_callback(host, session, ref, success, status, body);
        };
        return device->httpHandler();
    }

    int network_get(lua_State* L)
    {
        if (!deviceOf(sessionOf(L)))
            return 0;
        const QString url = luaP_toString(L, 1);
        const int ref = callbackRef(L, 2);
        const RequestOptions options = readOptions(L, 3);
        HTTPCompletion completion;
        if (HTTPHandler* handler = handlerFor(L, ref, &completion))
            handler->get(url, completion, options.timeout, options.user, options.password, options.headers);
        return 0;
    }

    int network_post(lua_State* L)
    {
        if (!deviceOf(sessionOf(L)))
            return 0;
        const QString url = luaP_toString(L, 1);
        const QByteArray body = luaP_toByteArray(L, 2);
        const QString mimeType = luaP_toString(L, 3);
        const int ref = callbackRef(L, 4);
        const RequestOptions options = readOptions(L, 5);
        HTTPCompletion completion;
        if (HTTPHandler* handler = handlerFor(L, ref, &completion))
            handler->post(url, body, mimeType, completion, options.timeout, options.user, options.password,
                options.headers);
        return 0;
    }

    int network_sendEmail(lua_State* L)
    {
        const NetworkSessionPtr session = sessionOf(L);
        ZandorActionsDevice* device = deviceOf(session);
        IZandor6* host = device ? device->host() : nullptr;
        if (!host || !host->settings())
            return 0;
        const QString recipient = luaP_toString(L, 1).trimmed();
        const QString sender = luaP_toString(L, 2).trimmed();
        const QString subject = luaP_toString(L, 3);
        const QString text = luaP_toString(L, 4, QString());
        const QString html = luaP_toString(L, 5, QString());
        const int ref = callbackRef(L, 6);
        auto* emailer = new LuaEmailer(ref, host->settings()->emailSettings(), nullptr, host, session);
        emailer->setAutoDelete(true);
        emailer->SetExtraData(host);
        emailer->setSender(sender, QString());
        emailer->addTo(recipient, QString());
        emailer->setSubject(subject);
        if (!text.isEmpty()) {
            auto* part = new MimeText(QString());
            part->setText(text);
            emailer->addPart(part);
        }
        if (!html.isEmpty()) {
            auto* part = new MimeHtml(QString());
            part->setHtml(html);
            emailer->addPart(part);
        }
        Emailer::go(emailer);
        return 0;
    }

    const luaL_Reg functions[] = {
        { "sendEmail", network_sendEmail },
        { "get", network_get },
        { "post", network_post },
        { nullptr, nullptr },
    };

} // namespace

LuaEmailer::LuaEmailer(
    int idx, IEmailSettings& settings, QObject* parent, IZandor6* host, NetworkSessionPtr session)
    : Emailer(settings, parent)
    , m_Idx(idx)
    , m_host(host)
    , m_session(std::move(session))
{
    connect(this, &Emailer::sent, this, &LuaEmailer::_sent, Qt::DirectConnection);
}

void LuaEmailer::_sent(bool success, void* extraData)
{
    Q_UNUSED(extraData)
    if (m_Idx == LUA_NOREF) {
        qCDebug(lcZandorActions) << "LuaEmailer::_sent / m_Idx set to LUA_NOREF";
        return;
    }
    if (!deviceOf(m_session)) {
        qCDebug(lcZandorActions) << "LuaEmailer::_sent / the Lua state that sent the mail is gone";
        return;
    }
    QSharedPointer<Script::ILua> lua = m_host->getLua(QStringLiteral("LuaEmailer::_sent"));
    if (!lua) {
        qCDebug(lcZandorActions) << "LuaEmailer::_sent / could not get lua state";
        return;
    }
    if (!deviceOf(m_session))
        return;
    lua_State* L = lua->state();
    lua_rawgeti(L, LUA_REGISTRYINDEX, m_Idx);
    if (lua_type(L, -1) == LUA_TFUNCTION) {
        lua_pushboolean(L, success);
        QString error;
        if (!luaP_pcall(L, 1, 0, m_host, QStringLiteral("LuaEmailer::callback"), error))
            qCDebug(lcZandorActions) << "LuaEmailer::callback / error " << error;
    } else {
        qCDebug(lcZandorActions) << "LuaEmailer::_sent / reference was not a function.";
    }
    luaL_unref(L, LUA_REGISTRYINDEX, m_Idx);
    lua_settop(L, 0);
}

void NetworkLibrary::open(lua_State* L, const NetworkSessionPtr& session)
{
    void* memory = lua_newuserdata(L, sizeof(NetworkSessionPtr));
    new (memory) NetworkSessionPtr(session);
    if (luaL_newmetatable(L, SessionType)) {
        lua_pushcfunction(L, collectSession);
        lua_setfield(L, -2, "__gc");
    }
    lua_setmetatable(L, -2);
    luaL_openlib(L, "network", functions, 1);
    lua_pop(L, 1);
}

void NetworkLibrary::close(lua_State* L)
{
    lua_pushnil(L);
    luaP_setGlobal(L, "network", nullptr, QStringLiteral("NetworkLibrary::close"));
    // luaL_openlib reuses a table it finds among the loaded modules without setting the global
    // again: the entry goes too, so the next opening starts afresh.
    lua_getfield(L, LUA_REGISTRYINDEX, "_LOADED");
    if (lua_istable(L, -1)) {
        lua_pushnil(L);
        lua_setfield(L, -2, "network");
    }
    lua_pop(L, 1);
}

} // namespace Nortavex
