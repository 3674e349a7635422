#pragma once

#include "insteondevice.h"

#include <QDialog>
#include <QList>
#include <memory>

class PLMProxy;
namespace Ui
{
class iMeterResetDialog;
}

// Resets an iMeter's accumulated energy with one device message through the modem proxy.
class IMeterResetDialog : public QDialog
{
    Q_OBJECT
public:
    IMeterResetDialog(PLMProxy* proxy, InsteonDevicePtr device, QWidget* parent = nullptr);
    ~IMeterResetDialog() override;

    static bool isIMeter(InsteonDevicePtr device);

private slots:
    void on_resetButton_clicked();

private:
    PLMProxy* m_proxy;
    InsteonDevicePtr m_device;
    // Request ids still waiting for an answer, withdrawn when the dialog goes.
    QList<std::shared_ptr<quint64>> m_pending;
    Ui::iMeterResetDialog* m_ui;
};
