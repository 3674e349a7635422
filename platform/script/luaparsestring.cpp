#include "script/luaparsestring.h"
#include "script/boundedlib.h"
#include "script/luafunctions.h"

#include "scriptlogging.h"
#include <QDebug>

namespace
{

// tostring() of the value on the stack top, replacing it with nothing; false when tostring failed.
bool toText(lua_State* L, QString& text, QString& error)
{
    // The globals may carry a script's metatable.
    luaP_getGlobal(L, "tostring", nullptr, QStringLiteral("LuaParseString::parse"));
    lua_insert(L, -2);
    if (!luaP_pcall(L, 1, 1, nullptr, QStringLiteral("LuaParseString::parse"), error)) {
        lua_pop(L, 1);
        return false;
    }
    if (lua_type(L, -1) != LUA_TSTRING) {
        error = QStringLiteral("tostring did not give a string");
        lua_pop(L, 1);
        return false;
    }
    text = luaP_toString(L, -1);
    lua_pop(L, 1);
    return true;
}

bool evaluate(lua_State* L, const QString& expression, QString& text, QString& error)
{
    const int top = lua_gettop(L);
    const QByteArray code = QByteArrayLiteral("return ") + expression.toUtf8();
    bool ok = false;
    if (Nortavex::Script::loadBounded(L, code.constData(), size_t(code.size()), "=LuaParseString") != 0)
        error = luaP_toString(L, -1, QStringLiteral("could not compile"));
    else if (!luaP_pcall(L, 0, 1, nullptr, QStringLiteral("LuaParseString::parse"), error))
        ok = false;
    else
        ok = toText(L, text, error);
    lua_settop(L, top);
    return ok;
}

} // namespace

namespace Nortavex
{
namespace Script
{

    QString LuaParseString::parse(QSharedPointer<ILua> lua, const QString& text)
    {
        const QString open = QStringLiteral("{{");
        const QString close = QStringLiteral("}}");
        if (!lua || !text.contains(open))
            return text;
        lua_State* L = lua->state();
        if (!L)
            return text;

        QString result;
        int from = 0;
        while (true) {
            const int start = text.indexOf(open, from);
            const int end = start < 0 ? -1 : text.indexOf(close, start + open.size());
            if (end < 0) {
                result += text.midRef(from);
                break;
            }
            result += text.midRef(from, start - from);
            const QString expression = text.mid(start + open.size(), end - start - open.size());
            QString value;
            QString error;
            if (evaluate(L, expression, value, error)) {
                result += value;
            } else {
                qCDebug(lcScript).noquote() << "LuaParseString::parse /" << error;
                result += text.midRef(start, end + close.size() - start);
            }
            from = end + close.size();
        }
        return result;
    }

} // namespace Script
} // namespace Nortavex
