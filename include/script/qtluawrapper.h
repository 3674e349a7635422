#pragma once
#include "script/luaapi.h"

class QObject;

namespace Nortavex
{

// Hands QObjects to Lua: `obj:slot(args)` calls slots and Q_INVOKABLE methods (overloads chosen by
// argument count, then by how well the arguments convert), `obj.prop` reads and `obj.prop = v` writes
// Q_PROPERTYs. The value holds a QPointer; using it after the object died raises a Lua error.
class QtLuaWrapper
{
public:
    // Makes a registered QObject-pointer type such as "MyClass*" usable as argument and result.
    static void registerQObjects(const char* typeName);
    // Pushes the object (nil for null). With luaOwns the object is deleteLater()ed when Lua collects it.
    static void pushQObject(lua_State* L, QObject* object, bool luaOwns = false);
};

} // namespace Nortavex
