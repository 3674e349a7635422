#pragma once

#include "shared/communicationchannel.h"
#include "shared/luavariable.h"

namespace Nortavex
{

// Front-end end of "lua.": the console, running typed code, the variable inspector and the
// script reset.
class LuaCommunications : public CommunicationChannel
{
    Q_OBJECT
public:
    explicit LuaCommunications(QObject* parent = nullptr);

    bool consoleRequest(const QString& text, quint64 timeout = 1000);
    // Children of the variable with this full name ("" or "_G": the globals).
    bool variablesRequest(const QString& parent, quint64 timeout = 1000);
    bool resetRequest(quint64 timeout = 1000);

public slots:
    void runCode(QString code);

signals:
    void console(QString text);
    void luaVariables(QString parent, QList<LuaVariablePtr> variables);

protected:
    void handleIncoming(const QString& operation, const QByteArray& bytes, bool isAnswer) override;
};

} // namespace Nortavex
