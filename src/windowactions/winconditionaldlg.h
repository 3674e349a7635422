#pragma once

#include <QSharedPointer>
#include <QWidget>
#include <memory>

class IZandor6;
class TargetDialog;
namespace Ui
{
class WinConditionalDlg;
}
namespace Nortavex
{
class ConditionalNode;
}

// The editor of the window condition: the target, which test, and whether to invert it.
class WinConditionalDlg : public QWidget
{
    Q_OBJECT

public:
    WinConditionalDlg(QWidget* parent, QSharedPointer<Nortavex::ConditionalNode> node, IZandor6* host);
    ~WinConditionalDlg() override;

    TargetDialog* targetDialog() const { return m_targetDialog; }

public slots:
    void on_pushButton_clicked();
    void targetDone(bool ok);
    void onChanged();

private:
    QSharedPointer<Nortavex::ConditionalNode> m_node;
    IZandor6* m_host;
    TargetDialog* m_targetDialog;
    std::unique_ptr<Ui::WinConditionalDlg> m_ui;
};
