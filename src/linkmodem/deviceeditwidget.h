#pragma once

#include <QWidget>

class PLMProxy;
namespace Nortavex
{
class Device;
}
namespace Ui
{
class DeviceEditWidget;
}

// The read-only information the device manager shows for an Insteon device.
class DeviceEditWidget : public QWidget
{
    Q_OBJECT
public:
    DeviceEditWidget(PLMProxy* proxy, Nortavex::Device* device, QWidget* parent = nullptr);
    ~DeviceEditWidget() override;

private:
    PLMProxy* m_proxy;
    Nortavex::Device* m_device;
    Ui::DeviceEditWidget* m_ui;
};
