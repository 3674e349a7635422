#include "imeterresetdialog.h"

#include "plmproxy.h"
#include "ui_imeterresetdialog.h"

#include <QPointer>

IMeterResetDialog::IMeterResetDialog(PLMProxy* proxy, InsteonDevicePtr device, QWidget* parent)
    : QDialog(parent)
    , m_proxy(proxy)
    , m_device(device)
    , m_ui(new Ui::iMeterResetDialog)
{
    m_ui->setupUi(this);
}

IMeterResetDialog::~IMeterResetDialog()
{
    if (m_proxy) {
        for (const auto& id : qAsConst(m_pending))
            m_proxy->removeCallback(*id);
    }
    m_pending.clear();
    delete m_ui;
}

bool IMeterResetDialog::isIMeter(InsteonDevicePtr device)
{
    return device && device->deviceCat() == 0x09 && device->deviceSubCat() == 0x07;
}

void IMeterResetDialog::on_resetButton_clicked()
{
    if (!m_proxy || !m_device)
        return;
    InsteonCommand message;
    message.toAddress() = m_device->address();
    message.setCommand1(0x82);
    message.setCommand2(0x00);
    message.setFlags(3, 3, false, false, false, false);
    m_ui->label->setText(tr("Resetting iMeter Counter..."));
    auto entry = std::make_shared<quint64>(0);
    QPointer<IMeterResetDialog> self(this);
    *entry = m_proxy->sendInsteonCommand(
        message, 0x82, 0x00, QByteArray(), [self, entry](bool ok, const InsteonCommand&) {
            if (!self)
                return;
            self->m_pending.removeOne(entry);
            if (ok)
                self->close();
            else
                self->m_ui->label->setText(tr("Could not reset counter."));
        });
    m_pending.append(entry);
}
