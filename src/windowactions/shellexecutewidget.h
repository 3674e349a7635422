#pragma once

#include <QSharedPointer>
#include <QWidget>
#include <memory>

class IZandor6;
namespace Ui
{
class ShellExecuteWidget;
}
namespace Nortavex
{
class CommandNode;
}

// Editor of the shell-execute command: file, working directory, parameters, session, show
// command and verb, written into the node at every change.
class ShellExecuteWidget : public QWidget
{
    Q_OBJECT

public:
    ShellExecuteWidget(QWidget* parent, QSharedPointer<Nortavex::CommandNode> node, IZandor6* host);
    ~ShellExecuteWidget() override;

public slots:
    void onChanged();
    void on_browseForFile_clicked();
    void on_browseForDirectory_clicked();

private:
    QSharedPointer<Nortavex::CommandNode> m_node;
    IZandor6* m_host;
    std::unique_ptr<Ui::ShellExecuteWidget> m_ui;
};
