#pragma once
#include "script/luaapi.h"

#include <QByteArray>
#include <QSharedPointer>
#include <QString>

namespace Nortavex
{
namespace Script
{

    // Exclusive use of the engine's Lua state for one operation. Holding the shared pointer holds the
    // engine's recursive Lua lock; dropping the last copy releases it. Release it on the thread that took it.
    class ILua
    {
    public:
        virtual ~ILua() = default;

        virtual lua_State* state() const = 0;
        // Compiles code and leaves the function on the stack; on failure the stack is unchanged.
        virtual bool load(const QByteArray& code, const QString& chunkName, QString& error) = 0;
        // Protected call of the function below nargs arguments, as luaP_pcall with the engine's host.
        virtual bool pcall(int nargs, int nresults, const QString& source, QString& error) = 0;
        // Pushes a global function named like "library.function"; false and stack unchanged when absent.
        virtual bool pushFunction(const QString& dottedName) = 0;
        // Who asked for the state; diagnostics only.
        virtual QString owner() const = 0;
    };

    typedef QSharedPointer<ILua> ILuaPtr;

} // namespace Script
} // namespace Nortavex
