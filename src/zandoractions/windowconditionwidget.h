#pragma once

#include <QSharedPointer>
#include <QWidget>
#include <memory>

class IZandor6;
class TargetDialog;
namespace Ui
{
class WindowConditionWidget;
}
namespace Nortavex
{
class CommandNode;
}

// Editor of the window tests: the target and the nodes to run when the test holds and when not.
class WindowConditionWidget : public QWidget
{
    Q_OBJECT

public:
    WindowConditionWidget(
        QSharedPointer<Nortavex::CommandNode> node, IZandor6* host, QWidget* parent = nullptr);
    ~WindowConditionWidget() override;

public slots:
    void on_targetButton_clicked();
    void onTrueNodeChanged(QString fileId, quint64 nodeId);
    void onFalseNodeChanged(QString fileId, quint64 nodeId);

private:
    TargetDialog* m_targetDialog;
    QSharedPointer<Nortavex::CommandNode> m_node;
    std::unique_ptr<Ui::WindowConditionWidget> m_ui;
};
