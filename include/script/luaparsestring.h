#pragma once
#include "script/ilua.h"

namespace Nortavex
{
namespace Script
{

    // Expands every "{{ expression }}" in a text with the Lua value of the expression (as tostring gives
    // it). Text without "{{" comes back unchanged; a failing expression keeps its placeholder.
    class LuaParseString
    {
    public:
        static QString parse(QSharedPointer<ILua> lua, const QString& text);
    };

} // namespace Script
} // namespace Nortavex
