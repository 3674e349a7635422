#include "devicenewwidget.h"

#include "ui_devicenewwidget.h"

#include <QMessageBox>

using namespace Nortavex;

DeviceNewWidget::DeviceNewWidget(DevicePtr device, QWidget* parent)
    : QWidget(parent)
    , m_device(device)
    , m_ui(new Ui::DeviceNewWidget)
{
    m_ui->setupUi(this);
    if (m_device)
        m_ui->name->setText(m_device->name());
}

DeviceNewWidget::~DeviceNewWidget()
{
    delete m_ui;
}

void DeviceNewWidget::on_okButton_clicked()
{
    const QString name = m_ui->name->text();
    if (name.isEmpty()) {
        QMessageBox::warning(this, tr("Error"), tr("The name of a device cannot be empty."));
        return;
    }
    m_device->setName(name);
    emit deviceNew(m_device);
    deleteLater();
}

void DeviceNewWidget::on_cancelButton_clicked()
{
    deleteLater();
}
