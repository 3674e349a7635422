#pragma once

#include "shared/device.h"

#include <QWidget>

namespace Ui
{
class DeviceNewWidget;
}

// Names a new remote before the host creates it.
class DeviceNewWidget : public QWidget
{
    Q_OBJECT
public:
    DeviceNewWidget(Nortavex::DevicePtr device, QWidget* parent = nullptr);
    ~DeviceNewWidget() override;

signals:
    void deviceNew(Nortavex::DevicePtr device);

public slots:
    void on_okButton_clicked();
    void on_cancelButton_clicked();

private:
    Nortavex::DevicePtr m_device;
    Ui::DeviceNewWidget* m_ui;
};
