#include "deviceeditwidget.h"

#include "plmproxy.h"
#include "shared/device.h"
#include "ui_deviceeditwidget.h"

DeviceEditWidget::DeviceEditWidget(PLMProxy* proxy, Nortavex::Device* device, QWidget* parent)
    : QWidget(parent)
    , m_proxy(proxy)
    , m_device(device)
    , m_ui(new Ui::DeviceEditWidget)
{
    m_ui->setupUi(this);
    const QString internalId = m_device ? m_device->internalId() : QString();
    InsteonDevicePtr insteon = m_proxy ? m_proxy->device(internalId) : InsteonDevicePtr();
    QString text;
    if (insteon) {
        text = tr("CAT %1:%2")
                   .arg(int(insteon->deviceCat()), 2, 16, QLatin1Char('0'))
                   .arg(int(insteon->deviceSubCat()), 2, 16, QLatin1Char('0'))
                   .toUpper()
            + tr("\nEngine %1").arg(insteon->engine()) + tr("\nFirmware %1").arg(int(insteon->firmware()))
            + QStringLiteral("\n%1").arg(insteon->name()) + tr("\nDevice Address %1").arg(internalId);
    } else if (internalId == QLatin1String("ALLLINK")) {
        text = tr("ALL-Link Device");
    } else {
        text = tr("Device Address %1").arg(internalId);
    }
    m_ui->addressLabel->setText(text);
}

DeviceEditWidget::~DeviceEditWidget()
{
    delete m_ui;
}
