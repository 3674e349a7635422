#include "importfromweb.h"

#include "commonui/devicemanagermodel.h"
#include "commonui/devicemanagermodeladapter.h"
#include "commonui/devicemanagerproxyfilter.h"
#include "irdatabase.h"
#include "shared/control.h"
#include "shared/device.h"
#include "shared/idevicemanagercommands.h"
#include "ui_importfromweb.h"

#include "irremoteslogging.h"
#include <QDebug>
#include <QLabel>
#include <QMessageBox>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

using namespace Nortavex;

namespace
{

// Each list entry carries the whole object of its reply.
constexpr int ObjectRole = 256;

} // namespace

ImportFromWeb::ImportFromWeb(IZandor6* host, DMObject* device, IDeviceManagerSyncSignals& sync,
    IDeviceManagerCommands& commands, QWidget* parent)
    : QDialog(parent)
    , m_host(host)
    , m_device(device)
    , m_filter(new DeviceManagerProxyFilter(this))
    , m_model(new DeviceManagerModel(sync, commands, DeviceManagerModel::LocationBase))
    , m_adapter(new DeviceManagerModelAdapter(false, false, m_model.get()))
    , m_commands(&commands)
    , m_ui(new Ui::ImportFromWeb)
    , m_failure(IrDatabase::Defaults::instance().retryMs, IrDatabase::Defaults::instance().longestRetryMs)
{
    m_ui->setupUi(this);
    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("databaseStatus"));
    m_status->setWordWrap(true);
    m_status->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_status->setStyleSheet(QStringLiteral("color: #b00000;"));
    m_status->hide();
    m_ui->verticalLayout->insertWidget(0, m_status);
    m_filter->setSourceModel(m_adapter.get());
    m_filter->setAllowableControlDTypes({ Control::CCF });
    m_filter->setNoEmptyDevices(true);
    m_filter->setNoEmptyLocations(true);
    m_ui->locationTree->setModel(m_filter);
    m_ui->previousButton1->setEnabled(true);
    m_ui->nextButton1->setEnabled(false);
    m_ui->previousButton2->setEnabled(false);
    m_ui->nextButton2->setEnabled(false);
    connect(m_model.get(), &DeviceManagerModel::loaded, this, &ImportFromWeb::outputsLoaded);
    m_model->load();
    m_ui->stackedWidget->setCurrentIndex(1);
}

ImportFromWeb::~ImportFromWeb()
{
    for (QNetworkReply** slot :
        { &m_manufacturersReply, &m_devicesReply, &m_codesReply, &m_deviceTypesReply })
        IrDatabase::dropReply(this, *slot);
    m_ui->locationTree->setModel(nullptr);
    delete m_filter;
    delete m_ui;
}

void ImportFromWeb::outputsLoaded()
{
    if (m_filter->rowCount() > 0) {
        m_ui->locationTree->expandAll();
        return;
    }
    QMessageBox::warning(this, tr("No CCF output device available."),
        tr("Before you can import you must enable a IR output device like the ZIR-1.\n\n1. Go to the main "
           "settings dialog and enable the desired plugin.\n2. Go to the component manager and create a "
           "compoenent for the plugin."));
    close();
}

void ImportFromWeb::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    getDeviceTypes();
}

void ImportFromWeb::send(QNetworkReply*& slot, const QString& path,
    const QList<QPair<QString, QString>>& query, void (ImportFromWeb::*done)())
{
    IrDatabase::dropReply(this, slot);
    const QUrl address = IrDatabase::url(path, query);
    if (!address.isValid()) {
        // Nothing to ask and nothing a retry would change: the installation names no service.
        const QString file = IrDatabase::installationFile();
        unreachable(QStringLiteral("ImportFromWeb::send / no infrared code database host is set "
                                   "(\"irCodeDatabaseHost\" in %1).")
                        .arg(file),
            tr("No infrared code database host is set, so no codes can be listed. Set "
               "\"irCodeDatabaseHost\" (host or host:port) in the installation settings file %1 "
               "beside the programs, then open this wizard again.")
                .arg(file));
        return;
    }
    QNetworkRequest request;
    request.setUrl(address);
    slot = m_network.get(request);
    connect(slot, &QNetworkReply::finished, this, done);
}

void ImportFromWeb::unreachable(const QString& reason, const QString& shown)
{
    m_failure.fail(reason, m_host, QStringLiteral("IR Devices Plugin"));
    m_status->setText(shown);
    m_status->show();
}

void ImportFromWeb::reachable()
{
    m_failure.recover(m_host, QStringLiteral("IR Devices Plugin"),
        QStringLiteral("ImportFromWeb::take / the infrared code database answers again."));
    m_status->hide();
}

bool ImportFromWeb::take(
    QNetworkReply*& slot, QByteArray* body, const char* errorLine, void (ImportFromWeb::*retry)())
{
    if (!slot)
        return false;
    QNetworkReply* reply = slot;
    slot = nullptr;
    reply->deleteLater();
    if (reply->error() != QNetworkReply::NoError) {
        if (errorLine)
            qCDebug(lcIrRemotes) << errorLine << reply->error();
        const QString host = IrDatabase::host();
        unreachable(
            QStringLiteral("ImportFromWeb::take / no answer from the infrared code database at %1: %2.")
                .arg(host, reply->errorString()),
            tr("The infrared code database at %1 does not answer (%2). Trying again.")
                .arg(host, reply->errorString()));
        // Bound to the wizard: the attempts end with it, and come less often while they fail.
        QTimer::singleShot(m_failure.nextRetryMs(), this, retry);
        return false;
    }
    reachable();
    *body = reply->readAll();
    return true;
}

DMObject* ImportFromWeb::currentOutput() const
{
    const QModelIndex source = m_filter->mapToSource(m_ui->locationTree->currentIndex());
    DMObject* object = source.isValid() ? DeviceManagerModelAdapter::object(source) : nullptr;
    return object && object->type() == DMObject::CONTROL ? object : nullptr;
}

void ImportFromWeb::checkCodeList()
{
    bool any = false;
    for (int i = 0; i < m_ui->codes->count(); ++i)
        any |= m_ui->codes->item(i)->checkState() == Qt::Checked;
    m_ui->nextButton1->setEnabled(any);
}

void ImportFromWeb::getDeviceTypes()
{
    send(m_deviceTypesReply, QStringLiteral("device_types.php"), {}, &ImportFromWeb::deviceTypesDone);
}

void ImportFromWeb::getManufacturers()
{
    QList<QPair<QString, QString>> query;
    if (m_deviceType > 0)
        query.append({ QStringLiteral("dt"), QString::number(m_deviceType) });
    send(m_manufacturersReply, QStringLiteral("manufacturers.php"), query, &ImportFromWeb::manufacturersDone);
}

void ImportFromWeb::getDevices()
{
    const QList<QListWidgetItem*> selected = m_ui->manufacturers->selectedItems();
    if (selected.isEmpty()) {
        IrDatabase::dropReply(this, m_devicesReply);
        return;
    }
    const QVariantMap object = selected.first()->data(ObjectRole).toMap();
    QList<QPair<QString, QString>> query { { QStringLiteral("id"),
        object.value(QStringLiteral("id")).toString() } };
    if (m_deviceType > 0)
        query.append({ QStringLiteral("dt"), QString::number(m_deviceType) });
    send(m_devicesReply, QStringLiteral("devices.php"), query, &ImportFromWeb::devicesDone);
}

void ImportFromWeb::getCodes()
{
    const QList<QListWidgetItem*> selected = m_ui->devices->selectedItems();
    if (selected.isEmpty()) {
        IrDatabase::dropReply(this, m_codesReply);
        return;
    }
    const QVariantMap object = selected.first()->data(ObjectRole).toMap();
    send(m_codesReply, QStringLiteral("codes.php"),
        { { QStringLiteral("id"), object.value(QStringLiteral("id")).toString() } },
        &ImportFromWeb::codesDone);
}

void ImportFromWeb::deviceTypesDone()
{
    QByteArray body;
    if (!take(m_deviceTypesReply, &body, "m_DeviceTypesReply->error()", &ImportFromWeb::getDeviceTypes))
        return;
    QList<QVariantMap> objects;
    if (!IrDatabase::parseList(body, &objects)) {
        qCDebug(lcIrRemotes) << "ImportFromWeb::deviceTypesDone / Could not parse JSON doc from web";
        return;
    }
    m_ui->deviceTypes->clear();
    m_ui->manufacturers->clear();
    m_ui->devices->clear();
    m_ui->codes->clear();
    getManufacturers();
    const QSignalBlocker block(m_ui->deviceTypes);
    m_ui->deviceTypes->addItem(tr("All"), 0);
    for (const QVariantMap& object : objects)
        m_ui->deviceTypes->addItem(
            object.value(QStringLiteral("name")).toString(), object.value(QStringLiteral("id")).toInt());
}

void ImportFromWeb::on_deviceTypes_currentIndexChanged(int index)
{
    m_deviceType = index >= 0 ? m_ui->deviceTypes->itemData(index).toInt() : 0;
    getManufacturers();
}

void ImportFromWeb::manufacturersDone()
{
    QByteArray body;
    if (!take(m_manufacturersReply, &body, "m_ManufacturersReply->error()", &ImportFromWeb::getManufacturers))
        return;
    QList<QVariantMap> objects;
    if (!IrDatabase::parseList(body, &objects)) {
        qCDebug(lcIrRemotes) << "ImportFromWeb::manufacturersDone / Could not parse JSON doc from web";
        qCDebug(lcIrRemotes) << body;
        return;
    }
    m_ui->manufacturers->clear();
    m_ui->devices->clear();
    m_ui->codes->clear();
    checkCodeList();
    for (const QVariantMap& object : objects) {
        auto item = new QListWidgetItem(object.value(QStringLiteral("name")).toString(), m_ui->manufacturers);
        item->setData(ObjectRole, object);
    }
}

void ImportFromWeb::on_manufacturers_itemSelectionChanged()
{
    getDevices();
}

void ImportFromWeb::devicesDone()
{
    QByteArray body;
    if (!take(m_devicesReply, &body, nullptr, &ImportFromWeb::getDevices))
        return;
    QList<QVariantMap> objects;
    if (!IrDatabase::parseList(body, &objects)) {
        qCDebug(lcIrRemotes) << "ImportFromWeb::devicesDone / Could not parse JSON doc from web";
        return;
    }
    m_ui->devices->clear();
    m_ui->codes->clear();
    checkCodeList();
    for (const QVariantMap& object : objects) {
        auto item = new QListWidgetItem(object.value(QStringLiteral("name")).toString(), m_ui->devices);
        item->setData(ObjectRole, object);
    }
}

void ImportFromWeb::on_devices_itemSelectionChanged()
{
    getCodes();
}

void ImportFromWeb::codesDone()
{
    QByteArray body;
    if (!take(m_codesReply, &body, nullptr, &ImportFromWeb::getCodes))
        return;
    QList<QVariantMap> objects;
    if (!IrDatabase::parseList(body, &objects)) {
        qCDebug(lcIrRemotes) << "ImportFromWeb::codesDone / Could not parse JSON doc from web";
        return;
    }
    m_ui->codes->clear();
    for (const QVariantMap& object : objects) {
        auto item = new QListWidgetItem(object.value(QStringLiteral("name")).toString(), m_ui->codes);
        item->setData(ObjectRole, object);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Checked);
    }
    checkCodeList();
}

void ImportFromWeb::on_codes_itemSelectionChanged() { }

void ImportFromWeb::on_codes_itemClicked(QListWidgetItem* item)
{
    Q_UNUSED(item)
    checkCodeList();
}

void ImportFromWeb::on_toggleSelection_clicked()
{
    for (int i = 0; i < m_ui->codes->count(); ++i) {
        QListWidgetItem* item = m_ui->codes->item(i);
        item->setCheckState(item->checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
    }
    checkCodeList();
}

void ImportFromWeb::on_locationTree_clicked(const QModelIndex& index)
{
    const QModelIndex source = m_filter->mapToSource(index);
    if (!source.isValid())
        return;
    DMObject* object = DeviceManagerModelAdapter::object(source);
    m_ui->nextButton2->setEnabled(object && object->type() == DMObject::CONTROL);
}

void ImportFromWeb::on_locationTree_doubleClicked(const QModelIndex& index)
{
    on_locationTree_clicked(index);
    if (m_ui->nextButton2->isEnabled())
        m_ui->stackedWidget->setCurrentIndex(0);
}

void ImportFromWeb::on_nextButton2_clicked()
{
    m_ui->stackedWidget->setCurrentIndex(0);
}

void ImportFromWeb::on_previousButton1_clicked()
{
    m_ui->stackedWidget->setCurrentIndex(1);
}

void ImportFromWeb::on_previousButton2_clicked()
{
    m_ui->stackedWidget->setCurrentIndex(0);
}

void ImportFromWeb::on_cancelButton1_clicked()
{
    close();
    deleteLater();
}

void ImportFromWeb::on_cancelButton2_clicked()
{
    close();
    deleteLater();
}

void ImportFromWeb::on_testIRCode_clicked()
{
    QListWidgetItem* item = m_ui->codes->currentItem();
    if (!item)
        return;
    const QVariantMap object = item->data(ObjectRole).toMap();
    DMObject* output = currentOutput();
    if (!object.contains(QStringLiteral("code")) || !output)
        return;
    if (DeviceManagerRequestPtr request = m_commands->changeControlValue(
            output->id(), object.value(QStringLiteral("code")).toString(), QStringLiteral("ImportFromWeb")))
        request->start();
}

void ImportFromWeb::on_nextButton1_clicked()
{
    DMObject* output = currentOutput();
    if (!m_device || !output)
        return;
    auto copy = new Device;
    copy->assign(*m_device);
    for (int i = 0; i < m_ui->codes->count(); ++i) {
        QListWidgetItem* item = m_ui->codes->item(i);
        if (item->checkState() != Qt::Checked)
            continue;
        const QVariantMap object = item->data(ObjectRole).toMap();
        auto control = new Control(copy);
        control->setDeviceId(copy->id());
        control->setName(object.value(QStringLiteral("name")).toString());
        control->setDconfig(object.value(QStringLiteral("code")).toString());
        control->setInternalId(QString::number(output->id()));
        control->setDtype(Control::BUTTON);
    }
    m_model->addDevice(copy);
    close();
    deleteLater();
    delete copy;
}
