#include "deviceeditwidget.h"

#include "importfromweb.h"
#include "irdatabase.h"
#include "irpfile.h"
#include "manufacturerinputdialog.h"
#include "outputselectordialog.h"
#include "shared/ccfvalue.h"
#include "shared/control.h"
#include "shared/device.h"
#include "shared/idevicemanagercommands.h"
#include "ui_deviceeditwidget.h"
#include "zandor/izandor6private.h"

#include "irremoteslogging.h"
#include <QDebug>
#include <QFile>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QNetworkReply>
#include <QNetworkRequest>

using namespace Nortavex;

namespace
{

QList<Control*> buttonsOf(DMObject* device)
{
    QList<Control*> out;
    if (!device)
        return out;
    for (QObject* child : device->children()) {
        if (auto control = qobject_cast<Control*>(child))
            out << control;
    }
    return out;
}

} // namespace

DeviceEditWidget::DeviceEditWidget(
    IZandor6* host, IZandor6Private* privateHost, DMObject* device, QWidget* parent)
    : QWidget(parent)
    , m_device(device)
    , m_host(host)
    , m_privateHost(privateHost)
    , m_ui(new Ui::DeviceEditWidget)
{
    m_ui->setupUi(this);
}

DeviceEditWidget::~DeviceEditWidget()
{
    IrDatabase::dropReply(this, m_submitReply);
    delete m_ui;
}

void DeviceEditWidget::on_addIRCodes_clicked()
{
    if (!m_privateHost || !m_privateHost->deviceManagerSyncSignals()
        || !m_privateHost->deviceManagerCommands())
        return;
    auto wizard = new ImportFromWeb(m_host, m_device, *m_privateHost->deviceManagerSyncSignals(),
        *m_privateHost->deviceManagerCommands(), this);
    wizard->setWindowFlags(wizard->windowFlags() | Qt::Window);
    wizard->show();
}

void DeviceEditWidget::on_exportToWebButton_clicked()
{
    const QString manufacturer = ManufacturerInputDialog::getManufacturer(
        this, tr("Enter Manufacturer Name"), tr("Enter Manufacturer name"));
    if (manufacturer.isEmpty())
        return;
    bool ok = false;
    const QString model = QInputDialog::getText(
        this, tr("Enter Model Number"), tr("Enter Device Model Number"), QLineEdit::Normal, QString(), &ok);
    if (!ok || model.isEmpty())
        return;
    QList<QPair<QString, QString>> codes;
    for (Control* control : buttonsOf(m_device))
        codes.append({ control->name(), control->dconfig() });
    IrDatabase::dropReply(this, m_submitReply);
    QNetworkRequest request;
    request.setUrl(IrDatabase::url(QStringLiteral("submit.php")));
    request.setHeader(
        QNetworkRequest::ContentTypeHeader, QStringLiteral("application/x-www-form-urlencoded"));
    m_submitReply = m_network.post(request, IrDatabase::submissionBody(manufacturer, model, codes));
    connect(m_submitReply, &QNetworkReply::finished, this, &DeviceEditWidget::submitted);
}

void DeviceEditWidget::submitted()
{
    if (!m_submitReply)
        return;
    QNetworkReply* reply = m_submitReply;
    m_submitReply = nullptr;
    reply->deleteLater();
    if (reply->error() != QNetworkReply::NoError)
        QMessageBox::warning(this, tr("Submit failed"),
            tr("Failed to submit IR codes, please check your internet connection"));
    else
        QMessageBox::information(this, tr("Codes Submitted"),
            tr("Thank you for submitting your codes. Once reviewed they will be added to the database."));
}

quint64 DeviceEditWidget::pickOutput()
{
    if (!m_privateHost || !m_privateHost->deviceManagerSyncSignals()
        || !m_privateHost->deviceManagerCommands())
        return 0;
    OutputSelectorDialog dialog(
        m_host, *m_privateHost->deviceManagerSyncSignals(), *m_privateHost->deviceManagerCommands(), this);
    if (dialog.exec() != QDialog::Accepted)
        return 0;
    return dialog.selectedControlId();
}

void DeviceEditWidget::on_exportToIRP_clicked()
{
    const QString fileName = QFileDialog::getSaveFileName(
        this, tr("IRP Filename"), QString(), tr("IRP Files (*.irp);;All Files (*.*)"));
    if (fileName.isEmpty())
        return;
    QFile file(fileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        QMessageBox::warning(this, tr("Failed"), tr("Could not open %1 for saving").arg(fileName));
        qCDebug(lcIrRemotes) << "DeviceEditWidget::on_exportToIRP_clicked / could not write.";
        return;
    }
    file.write(IrpFile::headerLine(m_device ? m_device->name() : QString()));
    for (Control* control : buttonsOf(m_device)) {
        CCFValue value;
        value.deserialize(control->dconfig());
        file.write(IrpFile::buttonLine(
            { control->name(), value.evenCCF(true), value.oddCCF(true), value.repeats() }));
    }
    file.close();
    QMessageBox::information(this, tr("Export Done"), tr("Export succesfull"));
}

void DeviceEditWidget::on_pushButton_clicked()
{
    const QString fileName = QFileDialog::getOpenFileName(
        this, tr("Pick IRP File to import"), QString(), tr("IR Exports (*.irp);;All Files(*.*)"));
    if (fileName.isEmpty())
        return;
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        QMessageBox::warning(this, tr("Open file failed."), tr("Zandor could not open the requested file."));
        return;
    }
    // The header is never read as a button.
    file.readLine();
    const quint64 output = pickOutput();
    if (!output)
        return;
    Device copy;
    if (m_device)
        copy.assign(*m_device);
    qCDebug(lcIrRemotes) << "New Device " << copy.id();
    while (!file.atEnd()) {
        IrpFile::Button button;
        if (!IrpFile::parseButtonLine(file.readLine(), &button))
            continue;
        auto control = new Control(&copy);
        control->setDeviceId(copy.id());
        control->setName(button.name);
        CCFValue value;
        if (!button.even.isEmpty())
            value.setEvenCCF(button.even);
        if (!button.odd.isEmpty())
            value.setOddCCF(button.odd);
        value.setRepeats(button.repeats);
        value.normalize();
        control->setDconfig(value.serialize());
        control->setInternalId(QString::number(output));
        control->setDtype(Control::BUTTON);
    }
    if (IDeviceManagerCommands* commands = m_privateHost ? m_privateHost->deviceManagerCommands() : nullptr) {
        if (DeviceManagerRequestPtr request = commands->addDevice(copy))
            request->start();
    }
}

void DeviceEditWidget::on_pushButton_2_clicked()
{
    const quint64 output = pickOutput();
    if (!output)
        return;
    IDeviceManagerCommands* commands = m_privateHost ? m_privateHost->deviceManagerCommands() : nullptr;
    for (Control* control : buttonsOf(m_device)) {
        control->setInternalId(QString::number(output));
        if (!commands)
            continue;
        if (DeviceManagerRequestPtr request = commands->updateControl(*control, QStringLiteral("UI")))
            request->start();
    }
}
