#pragma once

#include <QSharedPointer>
#include <QWidget>

class IZandor6;
class NodePickerFrame;
class TargetDialog;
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

public slots:
    void on_targetButton_clicked();
    void onTrueNodeChanged(QString fileId, quint64 nodeId);
    void onFalseNodeChanged(QString fileId, quint64 nodeId);

private:
    TargetDialog* m_targetDialog;
    QSharedPointer<Nortavex::CommandNode> m_node;
    NodePickerFrame* m_trueLink;
    NodePickerFrame* m_falseLink;
};
