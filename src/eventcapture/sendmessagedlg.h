#pragma once

#include <QSharedPointer>
#include <QWidget>

class EventCaptureDialog;
class QLineEdit;
class QPushButton;
class QRadioButton;
class TargetDialog;

namespace Nortavex
{
class CommandNode;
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
    QLineEdit* m_messageEdit = nullptr;
    QLineEdit* m_wParamEdit = nullptr;
    QLineEdit* m_lParamEdit = nullptr;
    QRadioButton* m_sendMessageRadio = nullptr;
    QRadioButton* m_postMessageRadio = nullptr;
};
