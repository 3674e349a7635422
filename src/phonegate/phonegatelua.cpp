#include "phonegatelua.h"

#include "phonegate.h"
#include "script/ilua.h"
#include "script/luafunctions.h"
#include "zandor/izandor6.h"

namespace
{
Phonegate* client(lua_State* L)
{
    return static_cast<Phonegate*>(lua_touserdata(L, lua_upvalueindex(1)));
}

IZandor6* host(lua_State* L)
{
    return static_cast<IZandor6*>(lua_touserdata(L, lua_upvalueindex(2)));
}

int send(lua_State* L, const char* slot)
{
    const QString to = luaP_toString(L, 1);
    const QString from = luaP_toString(L, 2);
    const QString text = luaP_toString(L, 3);
    const int reference = lua_isfunction(L, 4) ? luaP_ref(L, 4) : LUA_NOREF;
    IZandor6* zandor = host(L);
    const Phonegate::CallbackFunction completion = [zandor, reference](bool ok, const QString& message) {
        phonegateCallback2(zandor, reference, ok, message);
    };
    QMetaObject::invokeMethod(client(L), slot, Qt::AutoConnection, Q_ARG(QString, to), Q_ARG(QString, from),
        Q_ARG(QString, text), Q_ARG(Phonegate::CallbackFunction, completion));
    return 0;
}

int sendSMS(lua_State* L)
{
    return send(L, "sendSMS");
}

int callNumber(lua_State* L)
{
    return send(L, "callNumber");
}

int phoneNumbers(lua_State* L)
{
    const QStringList numbers = client(L)->phoneNumbers();
    lua_newtable(L);
    for (int i = 0; i < numbers.size(); ++i) {
        const QByteArray text = numbers.at(i).toLocal8Bit();
        lua_pushlstring(L, text.constData(), size_t(text.size()));
        lua_rawseti(L, -2, i + 1);
    }
    return 1;
}
} // namespace

void phonegateLuaEvent(IZandor6* host, Phonegate* client, lua_State* L, bool open)
{
    if (!open) {
        lua_pushnil(L);
        lua_setglobal(L, "phonegate");
        return;
    }
    static const luaL_Reg functions[] = { { "sendSMS", sendSMS }, { "callNumber", callNumber },
        { "phoneNumbers", phoneNumbers }, { nullptr, nullptr } };
    lua_pushlightuserdata(L, client);
    lua_pushlightuserdata(L, host);
    luaL_openlib(L, "phonegate", functions, 2);
    lua_pop(L, 1);
}

void phonegateCallback2(IZandor6* host, int reference, bool ok, const QString& message)
{
    if (reference == LUA_NOREF)
        return;
    const Nortavex::Script::ILuaPtr lua = host->getLua(QStringLiteral("PhonegateLuaInterface::callback"));
    if (!lua) {
        qCDebug(phonegateLog) << "PhonegateLuaInterface::callback / could not get lua state";
        return;
    }
    lua_State* L = lua->state();
    lua_rawgeti(L, LUA_REGISTRYINDEX, reference);
    if (lua_isfunction(L, -1)) {
        lua_pushboolean(L, ok);
        const QByteArray text = message.toLocal8Bit();
        lua_pushlstring(L, text.constData(), size_t(text.size()));
        QString error;
        if (!lua->pcall(2, 0, QStringLiteral("PhonegateLuaInterface::callback"), error))
            qCDebug(phonegateLog).noquote() << "PhonegateLuaInterface::callback / error " + error;
    } else {
        qCDebug(phonegateLog) << "PhonegateLuaInterface:callback / reference was not a function.";
    }
    luaL_unref(L, LUA_REGISTRYINDEX, reference);
    lua_settop(L, 0);
}
