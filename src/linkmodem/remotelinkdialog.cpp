#include "remotelinkdialog.h"

#include "plmproxy.h"
#include "ui_remotelinkdialog.h"

#include <QIcon>
#include <QLineEdit>
#include <QPointer>

RemoteLinkDialog::RemoteLinkDialog(PLMProxy* proxy, QWidget* parent)
    : QDialog(parent)
    , m_proxy(proxy)
    , m_ui(new Ui::RemoteLinkDialog)
{
    m_ui->setupUi(this);
    m_ui->deviceList->lineEdit()->setInputMask(QStringLiteral("HH.HH.HH"));
    if (m_proxy) {
        const QList<InsteonDevicePtr> devices = m_proxy->devices();
        for (const InsteonDevicePtr& device : devices)
            m_ui->deviceList->addItem(QIcon(), device->addressText());
    }
}

RemoteLinkDialog::~RemoteLinkDialog()
{
    if (m_proxy) {
        for (const auto& id : qAsConst(m_pending))
            m_proxy->removeCallback(*id);
    }
    m_pending.clear();
    delete m_ui;
}

void RemoteLinkDialog::on_deviceList_currentTextChanged(const QString& text)
{
    InsteonAddress address;
    InsteonDevicePtr device;
    if (m_proxy && address.fromString(text))
        device = m_proxy->device(address);
    m_ui->deviceType->setText(device ? device->name() : QStringLiteral("Unknown"));
}

void RemoteLinkDialog::on_okButton_clicked()
{
    if (!m_proxy)
        return;
    InsteonCommand message;
    InsteonAddress address;
    if (!address.fromString(m_ui->deviceList->currentText()))
        address = InsteonAddress();
    message.toAddress() = address;
    const uchar command1 = m_ui->linkButton->isChecked() ? 0x09 : 0x0A;
    const uchar group = uchar(m_ui->groupSpin->value());
    message.setCommand1(command1);
    message.setCommand2(group);
    message.setFlags(3, 3, true, false, false, false);
    m_ui->statusLabel->setText(tr("Attempting to set device into link/unlink mode."));
    auto entry = std::make_shared<quint64>(0);
    QPointer<RemoteLinkDialog> self(this);
    *entry = m_proxy->sendInsteonCommand(
        message, command1, group, QByteArray(), [self, entry](bool ok, const InsteonCommand&) {
            if (!self)
                return;
            self->m_pending.removeOne(entry);
            if (ok)
                self->close();
            else
                self->m_ui->statusLabel->setText(tr("Could not place device into link/unlink mode."));
        });
    m_pending.append(entry);
}

void RemoteLinkDialog::on_cancelButton_clicked()
{
    close();
}
