#pragma once

// The HTTP action and the library network in a real engine against a loopback HttpPeer: Lua run
// in the engine's state, and the debug lines the handler writes.

#include "actionsfixture.h"
#include "httppeer.h"

#include "script/ilua.h"

#include <QMutex>
#include <QStringList>

namespace HttpFixture
{

// Collects debug lines of this process while alive (other output still reaches the old handler).
class DebugLines
{
public:
    DebugLines()
    {
        s_current = this;
        m_previous = qInstallMessageHandler(&DebugLines::handle);
    }
    ~DebugLines()
    {
        qInstallMessageHandler(m_previous);
        s_current = nullptr;
    }
    QStringList lines() const
    {
        QMutexLocker lock(&m_mutex);
        return m_lines;
    }
    int count(const QString& text) const
    {
        int n = 0;
        for (const QString& line : lines())
            n += line.contains(text) ? 1 : 0;
        return n;
    }

private:
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& message)
    {
        if (DebugLines* self = s_current) {
            QMutexLocker lock(&self->m_mutex);
            self->m_lines << message;
        }
        if (type != QtDebugMsg && s_current && s_current->m_previous)
            s_current->m_previous(type, context, message);
    }

    static inline DebugLines* s_current = nullptr;
    QtMessageHandler m_previous = nullptr;
    mutable QMutex m_mutex;
    QStringList m_lines;
};

// Runs Lua in the engine's state; the error text, empty on success.
inline QString runLua(Nortavex::Engine& engine, const QString& code)
{
    auto lua = engine.getLua(QStringLiteral("test"));
    if (!lua)
        return QStringLiteral("no lua");
    lua_State* L = lua->state();
    QString error;
    if (luaL_loadstring(L, code.toUtf8().constData()) != 0 || lua_pcall(L, 0, 0, 0) != 0)
        error = QString::fromUtf8(lua_tostring(L, -1));
    lua_settop(L, 0);
    return error;
}

// The global's value as Lua's tostring shows it ("nil" when absent).
inline QByteArray luaGlobal(Nortavex::Engine& engine, const char* expression)
{
    auto lua = engine.getLua(QStringLiteral("test"));
    if (!lua)
        return {};
    lua_State* L = lua->state();
    const QByteArray code = QByteArray("return tostring(") + expression + ")";
    QByteArray value;
    if (luaL_loadstring(L, code.constData()) == 0 && lua_pcall(L, 0, 1, 0) == 0) {
        size_t length = 0;
        const char* text = lua_tolstring(L, -1, &length);
        value = QByteArray(text, int(length));
    }
    lua_settop(L, 0);
    return value;
}

} // namespace HttpFixture
