#pragma once

#include <QFrame>
#include <QSharedPointer>
#include <memory>

class IZandor6;
class TargetDialog;
namespace Ui
{
class ActionClickedDlg;
}
namespace Nortavex
{
class CommandNode;
}

// The editor of the window actions that need only a target: one "Target..." button.
class ActionClickedDlg : public QFrame
{
    Q_OBJECT

public:
    ActionClickedDlg(QWidget* parent, QSharedPointer<Nortavex::CommandNode> node, IZandor6* host);
    ~ActionClickedDlg() override;

    TargetDialog* targetDialog() const { return m_targetDialog; }

public slots:
    void on_pushButton_2_clicked();
    void targetDone(bool ok);

private:
    QSharedPointer<Nortavex::CommandNode> m_node;
    IZandor6* m_host;
    TargetDialog* m_targetDialog;
    std::unique_ptr<Ui::ActionClickedDlg> m_ui;
};
