#pragma once

#include <QSharedPointer>
#include <QString>

class IZandor6;
namespace Nortavex
{
class BaseNode;
namespace Script
{
    class ILua;
}
} // namespace Nortavex

// Compiles the node's Lua text (Latin-1, chunk named after the node) and calls it for one result.
// A failure is logged once at error level on the node under parseSource or callSource, and the
// stack is emptied; on success the result is left on top of the stack.
bool runNodeChunk(IZandor6* host, Nortavex::Script::ILua& lua, const QSharedPointer<Nortavex::BaseNode>& node,
    const QString& text, const QString& parseSource, const QString& callSource);
