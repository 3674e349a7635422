#pragma once

#include "script/luaapi.h"
#include "zandor/izandoraction.h"

#include <QObject>
#include <QString>

class IZandor6;

// One action of a back-end script device: triggerCommand is done by a Lua action table.
class ScriptAction : public QObject, public IZandorAction
{
    Q_OBJECT

public:
    ScriptAction(
        int tableRef, int actionType, int subType, const QString& name, int nodeType, IZandor6* host);

    Return triggerCommand(
        QSharedPointer<Nortavex::CommandNode> node, QSharedPointer<Nortavex::Event> event) override;
    void initAction(Nortavex::Action* action, Nortavex::Target* target) override;
    int actionType() override;
    int actionSubType() override;
    QString name(int* nodeType) override;

    // Drops the table reference when the engine's Lua state closes.
    void scriptDeinit(lua_State* L);

private:
    bool selfCall(lua_State* L, const char* method, int nargs, int nresults);

    IZandor6* m_host;
    int m_tableRef;
    int m_actionType;
    int m_subType;
    QString m_name;
    int m_nodeType;
};
