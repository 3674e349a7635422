#include "newinsteoncomponentwidget.h"

#include "ui_newinsteoncomponentwidget.h"

#include <QMessageBox>

NewInsteonComponentWidget::NewInsteonComponentWidget(QStringList portNames, QWidget* parent)
    : QWidget(parent)
    , m_ui(new Ui::NewInsteonComponentWidget)
{
    m_ui->setupUi(this);
    m_ui->portName->addItems(portNames);
    m_ui->comRadio->setChecked(true);
    m_ui->hostnameEdit->setEnabled(false);
    m_ui->portSpinBox->setEnabled(false);
    m_ui->portName->setEnabled(true);
}

NewInsteonComponentWidget::~NewInsteonComponentWidget() = default;

void NewInsteonComponentWidget::on_networkRadio_toggled(bool checked)
{
    m_ui->hostnameEdit->setEnabled(checked);
    m_ui->portSpinBox->setEnabled(checked);
    m_ui->portName->setEnabled(!checked);
}

void NewInsteonComponentWidget::on_okButton_clicked()
{
    QString internalId;
    QString name;
    if (m_ui->networkRadio->isChecked()) {
        const QString host = m_ui->hostnameEdit->text();
        if (host.isEmpty()) {
            QMessageBox::warning(
                this, tr("Warning"), tr("You must enter a hostname before clicking 'Add'"), QMessageBox::Ok);
            return;
        }
        internalId = QStringLiteral("tcp://%1:%2").arg(host).arg(m_ui->portSpinBox->value());
        name = tr("Insteon at %1").arg(host);
    } else {
        const QString port = m_ui->portName->currentText();
        if (port.isEmpty()) {
            QMessageBox::warning(this, tr("Warning"),
                tr("You must select a serial port before clicking 'Add'"), QMessageBox::Ok);
            return;
        }
        internalId = port;
        name = tr("Insteon PLM on %1").arg(port);
    }
    Nortavex::ComponentPtr component(new Nortavex::Component);
    component->setName(name);
    component->setInternalId(internalId);
    component->setPluginId(70);
    component->setEnabled(true);
    emit createComponent(component);
    close();
}

void NewInsteonComponentWidget::on_cancelButton_clicked()
{
    close();
}
