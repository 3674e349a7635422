#include "thermostatsetbackwidget.h"

#include "signalblocker.h"
#include "ui_thermostatsetbackwidget.h"

#include "meshlink/handler/thermostatsetbackhandler.h"
#include "meshlink/node.h"

#include <exception>

namespace Meshlink
{

ThermostatSetbackWidget::ThermostatSetbackWidget(
    Meshlink::Controller* controller, QSharedPointer<Meshlink::Node> node, QWidget* parent)
    : QWidget(parent)
    , m_controller(controller)
    , m_node(node)
    , m_ui(nullptr)
{
    m_handler = node ? node->handler<Meshlink::ThermostatSetbackHandler>()
                     : QSharedPointer<Meshlink::ThermostatSetbackHandler>();
    if (!m_handler)
        throw std::exception();
    m_ui = new Meshlink::Ui::ThermostatSetbackWidget;
    m_ui->setupUi(this);
    for (QRadioButton* radio : { m_ui->radioButton, m_ui->radioButton_2, m_ui->radioButton_3 })
        connect(radio, &QRadioButton::toggled, this, &ThermostatSetbackWidget::onRadioChanged);
    connect(m_ui->spinBox, QOverload<int>::of(&QSpinBox::valueChanged), this,
        &ThermostatSetbackWidget::onSpinChanged);
    connect(m_handler.data(), &ThermostatSetbackHandler::stateChanged, this,
        &ThermostatSetbackWidget::onStateChanged);
    onStateChanged(m_handler->setbackType(), m_handler->setbackState());
}

void ThermostatSetbackWidget::onStateChanged(quint8 type, quint8 state)
{
    SignalBlocker blocker(
        m_ui->comboBox, m_ui->radioButton, m_ui->radioButton_2, m_ui->radioButton_3, m_ui->spinBox);
    m_ui->comboBox->setCurrentIndex(type);
    const qint8 s = qint8(state);
    if (s <= 120) {
        m_ui->radioButton->setChecked(true);
        m_ui->spinBox->setValue(s);
        updateDifference();
    } else if (s == 121) {
        m_ui->radioButton_2->setChecked(true);
    } else if (s == 122) {
        m_ui->radioButton_3->setChecked(true);
    }
}

void ThermostatSetbackWidget::updateDifference()
{
    const qint8 s = qint8(m_handler->setbackState());
    if (s > 120) {
        m_ui->label_2->setText(QString());
        return;
    }
    const double celsius = s / 10.0;
    m_ui->label_2->setText(
        tr("%1C, %2F").arg(QString::number(celsius, 'g')).arg(QString::number(celsius * 9 / 5, 'g')));
}

void ThermostatSetbackWidget::onRadioChanged()
{
    int value = 0;
    if (m_ui->radioButton->isChecked()) {
        m_ui->spinBox->setEnabled(true);
        value = m_ui->spinBox->value();
    } else {
        m_ui->spinBox->setEnabled(false);
    }
    const int state = m_ui->radioButton_3->isChecked() ? 122 : m_ui->radioButton_2->isChecked() ? 121 : value;
    m_handler->setState(m_handler->setbackType(), quint8(state));
}

void ThermostatSetbackWidget::onSpinChanged(int value)
{
    m_handler->setState(m_handler->setbackType(), quint8(value));
}

void ThermostatSetbackWidget::on_comboBox_currentIndexChanged(int index)
{
    m_handler->setState(quint8(index), m_handler->setbackState());
}

ThermostatSetbackWidget::~ThermostatSetbackWidget()
{
    delete m_ui;
}

} // namespace Meshlink
