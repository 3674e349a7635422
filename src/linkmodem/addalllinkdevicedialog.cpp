#include "addalllinkdevicedialog.h"

#include "plmproxy.h"
#include "shared/control.h"
#include "shared/device.h"
#include "ui_addalllinkdevicedialog.h"

#include <QCheckBox>
#include <QIcon>
#include <algorithm>

AddAllLinkDeviceDialog::AddAllLinkDeviceDialog(
    PLMProxy* proxy, Nortavex::Component* component, QWidget* parent)
    : QDialog(parent)
    , m_proxy(proxy)
    , m_component(component)
    , m_ui(new Ui::AddAllLinkDeviceDialog)
{
    m_ui->setupUi(this);
    QList<int> groups;
    if (m_proxy) {
        for (const AllLinkRecordPtr& record : qAsConst(m_proxy->allLinks())) {
            if (!groups.contains(record->group()))
                groups.append(record->group());
        }
    }
    std::sort(groups.begin(), groups.end());
    {
        const QSignalBlocker blocker(m_ui->groupCombo);
        for (int group : qAsConst(groups))
            m_ui->groupCombo->addItem(QIcon(), tr("Group %1").arg(group), uint(group));
    }
    if (!groups.isEmpty())
        on_groupCombo_currentIndexChanged(0);
}

AddAllLinkDeviceDialog::~AddAllLinkDeviceDialog()
{
    delete m_ui;
}

void AddAllLinkDeviceDialog::on_groupCombo_currentIndexChanged(int index)
{
    m_ui->deviceList->clear();
    const uchar group = uchar(m_ui->groupCombo->itemData(index).toUInt() & 0xFF);
    if (m_proxy) {
        for (const AllLinkRecordPtr& record : qAsConst(m_proxy->allLinks())) {
            if (record->group() != group)
                continue;
            const QString address = record->address()->toString();
            if (InsteonDevicePtr device = m_proxy->device(*record->address()))
                m_ui->deviceList->addItem(QStringLiteral("%1 - %2").arg(address, device->name()));
            else
                m_ui->deviceList->addItem(tr("%1 - Unknown").arg(address));
        }
    }
    m_ui->lineEdit->setText(tr("ALL-Link %1").arg(group));
}

void AddAllLinkDeviceDialog::on_okButton_clicked()
{
    const int index = m_ui->groupCombo->currentIndex();
    if (m_ui->lineEdit->text().isEmpty() || index < 0)
        return;
    const uint group = m_ui->groupCombo->itemData(index).toUInt() & 0xFF;
    Nortavex::ComponentPtr carrier(new Nortavex::Component);
    if (m_component) {
        carrier->setPluginId(m_component->pluginId());
        carrier->setId(m_component->id());
    }
    auto* device = new Nortavex::Device(carrier.data());
    device->setName(m_ui->lineEdit->text());
    device->setInternalId(QStringLiteral("ALLLINK"));
    const QList<QPair<QCheckBox*, int>> commands
        = { { m_ui->checkBox, 0x11 }, { m_ui->checkBox_5, 0x13 }, { m_ui->checkBox_3, 0x12 },
              { m_ui->checkBox_2, 0x14 }, { m_ui->checkBox_6, 0x15 }, { m_ui->checkBox_4, 0x16 },
              { m_ui->checkBox_7, 0x17 }, { m_ui->checkBox_8, 0x18 }, { m_ui->checkBox_9, 0x21 } };
    int created = 0;
    for (const auto& command : commands) {
        if (!command.first->isChecked())
            continue;
        auto* control = new Nortavex::Control(device);
        control->setName(command.first->text());
        control->setInternalId(tr("ALLLINK-%1-%2").arg(group).arg(command.second));
        control->setDtype(Nortavex::Control::BUTTON);
        ++created;
    }
    if (created == 0)
        return;
    emit createDevices(carrier);
    close();
}

void AddAllLinkDeviceDialog::on_cancelButton_clicked()
{
    close();
}
