#pragma once

#include <QSharedPointer>
#include <QWidget>
#include <memory>

class IZandor6;
namespace Nortavex
{
class ConditionalNode;
}
namespace Ui
{
class ScriptConditionalWidget;
}

// Editor of the script condition: the Lua text, written into the node on every change.
class ScriptConditionalWidget : public QWidget
{
    Q_OBJECT

public:
    ScriptConditionalWidget(
        IZandor6* host, QSharedPointer<Nortavex::ConditionalNode> node, QWidget* parent = nullptr);
    ~ScriptConditionalWidget() override;

public slots:
    void on_luaTextEdit_textChanged();

private:
    IZandor6* m_host;
    QSharedPointer<Nortavex::ConditionalNode> m_node;
    std::unique_ptr<Ui::ScriptConditionalWidget> m_ui;
};
