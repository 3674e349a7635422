#pragma once

#include <QFrame>
#include <QSharedPointer>

class IZandor6;
class LuaTextEdit;
class NodePickerFrame;
namespace Nortavex
{
class CommandNode;
}

// Editor of the script action: the Lua text and the nodes run on true and on false. Every change
// goes straight into the node.
class ScriptActionFrame : public QFrame
{
    Q_OBJECT

public:
    ScriptActionFrame(IZandor6* host, QSharedPointer<Nortavex::CommandNode> node, QWidget* parent = nullptr);
    ~ScriptActionFrame() override;

public slots:
    void on_luaTextEdit_textChanged();
    void onTrueNodeSelected(QString fileId, quint64 nodeId);
    void onFalseNodeSelected(QString fileId, quint64 nodeId);

private:
    IZandor6* m_host;
    QSharedPointer<Nortavex::CommandNode> m_node;
    LuaTextEdit* m_luaTextEdit;
    NodePickerFrame* m_trueNode;
    NodePickerFrame* m_falseNode;
};
