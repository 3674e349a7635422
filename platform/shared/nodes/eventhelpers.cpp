#include "shared/eventhelpers.h"

#include "script/luaapi.h"

namespace Nortavex
{
namespace EventHelpers
{

    namespace
    {
        void pushText(lua_State* L, const QString& text)
        {
            const QByteArray utf8 = text.toUtf8();
            lua_pushlstring(L, utf8.constData(), size_t(utf8.size()));
        }
    } // namespace

    void pushEventTable(lua_State* L, EventPtr event)
    {
        if (!L)
            return;
        const Event e = event ? *event : Event();
        lua_createtable(L, 0, 4);
        lua_pushnumber(L, lua_Number(e.device()));
        lua_setfield(L, -2, "device");
        pushText(L, e.eventString());
        lua_setfield(L, -2, "event");
        lua_pushnumber(L, lua_Number(e.modifier()));
        lua_setfield(L, -2, "modifier");
        const QStringList payloads = e.payloads();
        lua_createtable(L, payloads.size(), 0);
        for (int i = 0; i < payloads.size(); ++i) {
            pushText(L, payloads.at(i));
            lua_rawseti(L, -2, i + 1);
        }
        lua_setfield(L, -2, "payloads");
    }

} // namespace EventHelpers
} // namespace Nortavex
