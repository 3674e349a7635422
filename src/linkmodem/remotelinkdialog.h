#pragma once

#include <QDialog>
#include <QList>
#include <memory>

class PLMProxy;
namespace Ui
{
class RemoteLinkDialog;
}

// Puts one device into linking or unlinking mode for a group, by an extended message from the modem.
class RemoteLinkDialog : public QDialog
{
    Q_OBJECT
public:
    RemoteLinkDialog(PLMProxy* proxy, QWidget* parent = nullptr);
    ~RemoteLinkDialog() override;

private slots:
    void on_okButton_clicked();
    void on_cancelButton_clicked();
    void on_deviceList_currentTextChanged(const QString& text);

private:
    PLMProxy* m_proxy;
    // Request ids still waiting for an answer, withdrawn when the dialog goes.
    QList<std::shared_ptr<quint64>> m_pending;
    Ui::RemoteLinkDialog* m_ui;
};
