#pragma once

#include <QSharedPointer>
#include <QWidget>
#include <memory>

class IZandor6;
class TargetDialog;
namespace Ui
{
class SendMessagedlg;
}
namespace Nortavex
{
class CommandNode;
}

// Editor of both send-message commands: message, wParam, lParam, the post flag and the target.
class SendMessagedlg : public QWidget
{
    Q_OBJECT

public:
    SendMessagedlg(QWidget* parent, QSharedPointer<Nortavex::CommandNode> node, IZandor6* host, bool legacy);
    ~SendMessagedlg() override;

    TargetDialog* targetDialog() const { return m_targetDialog; }

public slots:
    void onChanged();
    void on_pushButton_clicked();

private:
    QSharedPointer<Nortavex::CommandNode> m_node;
    IZandor6* m_host;
    bool m_legacy;
    TargetDialog* m_targetDialog;
    std::unique_ptr<Ui::SendMessagedlg> m_ui;
};
