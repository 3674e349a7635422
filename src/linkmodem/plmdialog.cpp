#include "plmdialog.h"

#include "addalllinkdevicedialog.h"
#include "imeterresetdialog.h"
#include "keypadlincconfigwidget.h"
#include "linkmodemlogging.h"
#include "plmproxy.h"
#include "remotelinkdialog.h"
#include "ui_plmdialog.h"

#include "shared/device.h"

#include <QDebug>
#include <QMessageBox>

namespace
{
const QColor UnusedRecordColour(255, 0, 0, 100);

QString hexByte(uchar value)
{
    return QStringLiteral("%1").arg(uint(value), 2, 16, QLatin1Char('0')).toUpper();
}
} // namespace

PLMDialog::PLMDialog(PLMProxy* proxy, Nortavex::Component* component, QWidget* parent)
    : QWidget(parent)
    , m_proxy(proxy)
    , m_component(component)
    , m_ui(new Ui::PLMDialog)
{
    m_ui->setupUi(this);
    m_ui->pushButton->setEnabled(false);
    m_ui->recallButton->setEnabled(false);
    m_ui->widget_9->setEnabled(false);
    m_ui->adoptTableButton->setVisible(false);

    populateDeviceList();
    populateIMAllLinks();
    displayPLMData();
    onAllLinkStateChanged(m_proxy && m_proxy->isAllLinking());

    if (!m_proxy)
        return;
    connect(m_proxy, &PLMProxy::statsChanged, this, &PLMDialog::onStatsChanged);
    connect(m_proxy, &PLMProxy::isAllLinkingChanged, this, &PLMDialog::onAllLinkStateChanged);
    connect(m_proxy, &PLMProxy::devicesChanged, this, &PLMDialog::populateDeviceList);
    connect(m_proxy, &PLMProxy::allLinksChanged, this, &PLMDialog::populateIMAllLinks);
    connect(m_proxy, &PLMProxy::firmwareChanged, this, &PLMDialog::displayPLMData);
    connect(m_proxy, &PLMProxy::addressChanged, this, &PLMDialog::displayPLMData);
    connect(m_proxy, &PLMProxy::catChanged, this, &PLMDialog::displayPLMData);
    connect(m_proxy, &PLMProxy::isConnectedChanged, this, &PLMDialog::displayPLMData);
    connect(m_proxy, &PLMProxy::faultChanged, this, &PLMDialog::displayPLMData);
    connect(m_proxy, &PLMProxy::statusMessage, this, &PLMDialog::onStatusMessage);
    m_ui->statusBar->setText(m_proxy->lastStatus());
}

PLMDialog::~PLMDialog()
{
    delete m_ui;
}

InsteonDevicePtr PLMDialog::selectedDevice() const
{
    if (!m_proxy || m_ui->deviceList->currentIndex() < 0)
        return InsteonDevicePtr();
    return m_proxy->device(m_ui->deviceList->currentData().toString());
}

void PLMDialog::populateDeviceList()
{
    InsteonAddress remembered;
    if (m_ui->deviceList->currentIndex() >= 0)
        remembered.fromString(m_ui->deviceList->currentData().toString());
    m_ui->deviceList->clear();
    int match = -1;
    const QList<InsteonDevicePtr> devices = m_proxy ? m_proxy->devices() : QList<InsteonDevicePtr>();
    for (const InsteonDevicePtr& device : devices) {
        const QString address = device->addressText();
        Nortavex::Device* known = m_component ? m_component->findDeviceByInternalId(address) : nullptr;
        const QString text = known ? QStringLiteral("%1 (%2)").arg(known->name(), address) : address;
        m_ui->deviceList->addItem(QIcon(), text, address);
        if (device->address() == remembered)
            match = m_ui->deviceList->count() - 1;
    }
    if (match >= 0)
        m_ui->deviceList->setCurrentIndex(match);
    m_ui->updateAllLink->setEnabled(false);
}

void PLMDialog::populateIMAllLinks()
{
    m_ui->imAllLinkList->clear();
    if (!m_proxy)
        return;
    for (const AllLinkRecordPtr& record : m_proxy->allLinks()) {
        const QString address = record->address()->toString();
        Nortavex::Device* known = m_component ? m_component->findDeviceByInternalId(address) : nullptr;
        // The placeholders are filled in number order, the name (%5) last.
        QString text = (known ? QStringLiteral("%5 (%1) | g=%2 | f=%3 | c=%4")
                              : QStringLiteral("%1 | g=%2 | f=%3 | c=%4"))
                           .arg(address)
                           .arg(int(record->group()))
                           .arg(int(record->flags()))
                           .arg(record->isController() ? 1 : 0);
        if (known)
            text = text.arg(known->name());
        auto* item = new QListWidgetItem(text, m_ui->imAllLinkList);
        if (!record->isInUse())
            item->setBackground(UnusedRecordColour);
    }
}

void PLMDialog::displayPLMData()
{
    if (!m_proxy)
        return;
    // Offered only while another modem than the devices' one is on the port.
    m_ui->adoptTableButton->setVisible(m_proxy->isOtherModem());
    if (m_proxy->isOtherModem()) {
        m_ui->label->setText(tr("Another modem is on the port: %1.").arg(m_proxy->fault()));
        return;
    }
    // A modem the back end cannot reach is not shown with the identity it had: the user reads
    // why it is away instead.
    if (!m_proxy->fault().isEmpty()) {
        m_ui->label->setText(tr("The modem cannot be reached: %1.").arg(m_proxy->fault()));
        return;
    }
    // Until the modem has answered its info query there is no identity to show: all zero is
    // what the controller starts with, never a modem's answer.
    if (m_proxy->address() == InsteonAddress() && m_proxy->deviceCat() == 0 && m_proxy->deviceSubCat() == 0
        && m_proxy->firmware() == 0) {
        m_ui->label->setText(m_proxy->isConnected()
                ? tr("The modem has not identified itself yet (no answer from the modem).")
                : tr("The modem has not identified itself (its port is not open)."));
        return;
    }
    const QString category = QStringLiteral("%1:%2")
                                 .arg(uint(m_proxy->deviceCat()), 2, 16, QLatin1Char('0'))
                                 .arg(uint(m_proxy->deviceSubCat()), 2, 16, QLatin1Char('0'))
                                 .toUpper();
    m_ui->label->setText(tr("CAT: %3\nPLM Firmware: %2\n%4\nPLM address: %1")
                             .arg(m_proxy->address().toString())
                             .arg(int(m_proxy->firmware()))
                             .arg(category, m_proxy->hardwareName()));
}

void PLMDialog::onStatsChanged()
{
    InsteonDevicePtr device = selectedDevice();
    if (!device)
        return;
    if (device->transmitCount() == 0) {
        m_ui->statLabel->setText(tr("Collecting statistics..."));
        return;
    }
    m_ui->statLabel->setText(tr("Sent: %1\nReceived %2\nResponse Time: %3")
                                 .arg(device->transmitCount())
                                 .arg(device->receiveCount())
                                 .arg(device->responseTime()));
}

void PLMDialog::onStatusMessage(PLM::StatusMessageIds status, QString message)
{
    Q_UNUSED(status)
    m_ui->statusBar->setText(message);
}

void PLMDialog::onAllLinkStateChanged(bool state)
{
    m_ui->allLinkButton->setEnabled(!state);
    m_ui->allLinkSlaveButton->setEnabled(!state);
    m_ui->startDeleteAllLinkl->setEnabled(!state);
    m_ui->cancelAllLinkingButton->setEnabled(state);
}

void PLMDialog::on_adoptTableButton_clicked()
{
    if (!m_proxy)
        return;
    const QMessageBox::StandardButton answer = QMessageBox::question(this, tr("Use This Modem's Link Table"),
        tr("Devices that are not in the link table of the modem now on the port are removed, with their "
           "controls. Go on?"));
    if (answer == QMessageBox::Yes)
        m_proxy->adoptLinkTable();
}

void PLMDialog::on_resetPLMButton_clicked()
{
    const QMessageBox::StandardButton answer = QMessageBox::warning(this, tr("Are you sure?"),
        tr("Factory reset will clear all devices from this PLM, are you sure?"),
        QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
    if (answer == QMessageBox::Yes && m_proxy)
        m_proxy->resetIM();
}

void PLMDialog::on_allLinkButton_clicked()
{
    if (m_proxy)
        m_proxy->startAllLink(1, m_ui->groupSpinBox->value());
}

void PLMDialog::on_cancelAllLinkingButton_clicked()
{
    if (m_proxy)
        m_proxy->cancelAllLink();
}

void PLMDialog::on_allLinkSlaveButton_clicked()
{
    if (m_proxy)
        m_proxy->startAllLink(0, m_ui->groupSpinBox->value());
}

void PLMDialog::on_startDeleteAllLinkl_clicked()
{
    if (m_proxy)
        m_proxy->startAllLink(255, m_ui->groupSpinBox->value());
}

void PLMDialog::on_deviceList_currentIndexChanged(int index)
{
    if (index < 0)
        return;
    InsteonDevicePtr device = selectedDevice();
    if (!device)
        return;
    QString identity = tr("CAT %1:%2").arg(hexByte(device->deviceCat()), hexByte(device->deviceSubCat()));
    identity += tr("\nEngine %1").arg(device->engine());
    identity += tr("\nFirmware %1").arg(int(device->firmware()));
    identity += QStringLiteral("\n%1").arg(device->name());
    m_ui->label_1->setText(identity);
    onStatsChanged();
    m_ui->allLinkList->clear();
    m_ui->advancedButton->setEnabled(
        KeypadLincConfigWidget::isKeypadLinc(device->deviceCat(), device->deviceSubCat())
        || IMeterResetDialog::isIMeter(device));
    for (const AllLinkRecordPtr& record : device->allLinks()) {
        auto* item = new QListWidgetItem(m_ui->allLinkList);
        if (!record->isInUse()) {
            item->setText(QStringLiteral("Record unused"));
            item->setBackground(UnusedRecordColour);
            continue;
        }
        const QString address = record->address()->toString();
        Nortavex::Device* known = m_component ? m_component->findDeviceByInternalId(address) : nullptr;
        item->setText(known
                ? QStringLiteral("%3 (%1) / %2").arg(address).arg(int(record->group())).arg(known->name())
                : QStringLiteral("%1 / %2").arg(address).arg(int(record->group())));
    }
}

void PLMDialog::on_refreshButton_clicked()
{
    InsteonDevicePtr device = selectedDevice();
    if (device)
        m_proxy->getAllLinkRecords(device->address());
}

void PLMDialog::on_updateAllLink_clicked()
{
    InsteonDevicePtr device = selectedDevice();
    if (device)
        m_proxy->updateAllLinkRecords(device);
}

void PLMDialog::on_allLinkList_currentRowChanged(int currentRow)
{
    InsteonDevicePtr device = selectedDevice();
    if (currentRow < 0 || !device || currentRow >= device->allLinks().size())
        return;
    const AllLinkRecordPtr record = device->allLinks().at(currentRow);
    m_ui->linkInUseCheckbox->setChecked(record->isInUse());
    m_ui->isController->setChecked(record->isController());
    m_ui->linkAddressEdit->setText(record->address()->toString());
    m_ui->linkGroupSpin->setValue(record->group());
    m_ui->linkData1->setValue(record->linkData1());
    m_ui->linkData2->setValue(record->linkData2());
    m_ui->linkData3->setValue(record->linkData3());
}

void PLMDialog::on_applyButton_clicked()
{
    InsteonDevicePtr device = selectedDevice();
    const int row = m_ui->allLinkList->currentRow();
    if (!device || row < 0 || row >= device->allLinks().size())
        return;
    InsteonAddress address;
    if (!address.fromString(m_ui->linkAddressEdit->text()))
        address = InsteonAddress();
    const bool inUse = m_ui->linkInUseCheckbox->isChecked();
    const bool controller = m_ui->isController->isChecked();
    const uchar group = uchar(m_ui->linkGroupSpin->value());
    if (inUse) {
        const QList<AllLinkRecordPtr>& records = device->allLinks();
        for (int i = 0; i < records.size(); ++i) {
            if (i == row)
                continue;
            const AllLinkRecordPtr& other = records.at(i);
            if (*other->address() == address && other->group() == group
                && other->isController() == controller) {
                QMessageBox::warning(this, tr("Duplicate All Link"),
                    tr("You cannot create multiple records with the same address, group and is "
                       "controller flag."),
                    QMessageBox::Ok);
                return;
            }
        }
    }
    const AllLinkRecordPtr record = device->allLinks().at(row);
    *record->address() = address;
    record->setInUse(inUse);
    record->setController(controller);
    record->setGroup(group);
    record->setLinkData1(uchar(m_ui->linkData1->value()));
    record->setLinkData2(uchar(m_ui->linkData2->value()));
    record->setLinkData3(uchar(m_ui->linkData3->value()));
    m_ui->updateAllLink->setEnabled(true);
}

void PLMDialog::on_pushButton_clicked()
{
    const int row = m_ui->imAllLinkList->currentRow();
    if (!m_proxy || row < 0 || row >= m_proxy->allLinks().size())
        return;
    const AllLinkRecordPtr record = m_proxy->allLinks().at(row);
    m_proxy->deleteIMAllLinkRecord(*record->address(), record->group(), record->isController());
}

void PLMDialog::on_advancedButton_clicked()
{
    InsteonDevicePtr device = selectedDevice();
    if (!device)
        return;
    QDialog* dialog = nullptr;
    if (KeypadLincConfigWidget::isKeypadLinc(device->deviceCat(), device->deviceSubCat()))
        dialog = new KeypadLincConfigWidget(m_proxy, device, this);
    else if (IMeterResetDialog::isIMeter(device))
        dialog = new IMeterResetDialog(m_proxy, device, this);
    if (!dialog)
        return;
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->exec();
}

void PLMDialog::on_pushButton_2_clicked()
{
    auto* dialog = new RemoteLinkDialog(m_proxy, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->exec();
}

void PLMDialog::on_recallButton_clicked()
{
    const int row = m_ui->imAllLinkList->currentRow();
    if (!m_proxy || row < 0 || row >= m_proxy->allLinks().size())
        return;
    m_proxy->allLink(0x11, m_proxy->allLinks().at(row)->group(), [](bool ok, const InsteonCommand&) {
        qCDebug(lcLinkmodem) << "PLMDIalog::on_recallButton_clicked / " << ok;
    });
}

void PLMDialog::on_addAllLinkDevice_clicked()
{
    auto* dialog = new AddAllLinkDeviceDialog(m_proxy, m_component, this);
    connect(dialog, &AddAllLinkDeviceDialog::createDevices, this, &PLMDialog::createDevices);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->exec();
}

void PLMDialog::on_imAllLinkList_currentItemChanged(QListWidgetItem* current, QListWidgetItem* previous)
{
    Q_UNUSED(previous)
    m_ui->pushButton->setEnabled(current != nullptr);
    m_ui->recallButton->setEnabled(current != nullptr);
}

void PLMDialog::on_allLinkList_currentItemChanged(QListWidgetItem* current, QListWidgetItem* previous)
{
    Q_UNUSED(previous)
    m_ui->widget_9->setEnabled(current != nullptr);
}
