#pragma once

#include <QSharedPointer>
#include <QWidget>

class TargetDialog;

namespace Nortavex
{
class CommandNode;
}
namespace Ui
{
class TargettedMouseDlg;
}

// Editor of a targeted mouse click: the point inside the window, the keys reported as held and
// the window target. Every change goes straight into the node.
class TargettedMouseDlg : public QWidget
{
    Q_OBJECT

public:
    TargettedMouseDlg(QSharedPointer<Nortavex::CommandNode> node, QWidget* parent = nullptr);
    ~TargettedMouseDlg() override;

public slots:
    void onChanged();
    void on_targetButton_clicked();

private:
    QSharedPointer<Nortavex::CommandNode> m_node;
    Ui::TargettedMouseDlg* ui;
    TargetDialog* m_targetDialog = nullptr;
};
