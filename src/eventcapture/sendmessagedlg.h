#pragma once

#include <QSharedPointer>
#include <QWidget>

class EventCaptureDialog;
class TargetDialog;

namespace Nortavex
{
class CommandNode;
}
namespace Ui
{
class SendMessageDlg;
}

// Editor of the captured-message send action: message id, wParam, lParam, sent or posted, and
// the windows, chosen with the target dialog or by capturing a real message.
class SendMessageDlg : public QWidget
{
    Q_OBJECT

public:
    SendMessageDlg(QSharedPointer<Nortavex::CommandNode> node, QWidget* parent = nullptr);
    ~SendMessageDlg() override;

public slots:
    void onChanged();
    void on_captureButton_clicked();
    void on_targetButton_clicked();

private:
    void loadFromAction();

    EventCaptureDialog* m_captureDialog = nullptr;
    QSharedPointer<Nortavex::CommandNode> m_node;
    TargetDialog* m_targetDialog = nullptr;
    Ui::SendMessageDlg* ui;
};
