#include "newcontrollerwidget.h"

#include "controllerfactory.h"
#include "ui_newcontrollerwidget.h"

#include <QDialog>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageBox>

NewControllerWidget::NewControllerWidget(quint64 deviceId, ControllerFactory* factory, QWidget* parent)
    : QWidget(parent)
    , m_deviceId(deviceId)
    , m_factory(factory)
    , m_ui(new Ui::NewControllerWidget)
{
    m_ui->setupUi(this);
    if (auto* dialog = qobject_cast<QDialog*>(parent))
        dialog->setWindowTitle(tr("Add new Z-Wave controller"));
    if (m_factory)
        connect(m_factory, &ControllerFactory::availablePortsChanged, this,
            &NewControllerWidget::listAvailablePorts);
    listAvailablePorts();
}

NewControllerWidget::~NewControllerWidget() = default;

void NewControllerWidget::listAvailablePorts()
{
    m_ui->serialPorts->clear();
    if (!m_factory)
        return;
    for (const AvailablePort& port : m_factory->availablePorts())
        m_ui->serialPorts->addItem(port.systemLocation());
}

void NewControllerWidget::on_addButton_clicked()
{
    Nortavex::ComponentPtr component(new Nortavex::Component);
    QJsonObject configuration;
    QString name;
    if (m_ui->serial->isChecked()) {
        const QString port = m_ui->serialPorts->currentText();
        if (port.isEmpty()) {
            QMessageBox::warning(this, tr("Warning"),
                tr("You must select a serial port before clicking 'Add'"), QMessageBox::Ok);
            return;
        }
        configuration.insert(QStringLiteral("serial"), port);
        name = QStringLiteral("Z-Wave Controller on %1").arg(port);
    } else if (m_ui->thinkStick->isChecked()) {
        configuration.insert(QStringLiteral("thinkstick"), true);
        name = QStringLiteral("Z-Wave Controller on ThinkStick");
    }
    component->setConfig(QString::fromUtf8(QJsonDocument(configuration).toJson(QJsonDocument::Indented)));
    component->setPluginId(m_deviceId);
    component->setName(name);
    component->setEnabled(true);
    emit createComponent(component);
    deleteLater();
}

void NewControllerWidget::on_cancelButton_clicked()
{
    deleteLater();
}
