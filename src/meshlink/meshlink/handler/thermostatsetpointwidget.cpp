#include "thermostatsetpointwidget.h"

#include "signalblocker.h"
#include "ui_thermostatsetpointwidget.h"

#include "meshlink/handler/thermostatsetpointhandler.h"
#include "meshlink/node.h"
#include "meshlinkdoublespinbox.h"

#include <QVBoxLayout>

#include <exception>

namespace Meshlink
{

ThermostatSetpointWidget::ThermostatSetpointWidget(
    Meshlink::Controller* controller, QSharedPointer<Meshlink::Node> node, QWidget* parent)
    : QWidget(parent)
    , m_controller(controller)
    , m_node(node)
    , m_ui(nullptr)
{
    m_handler = node ? node->handler<Meshlink::ThermostatSetpointHandler>()
                     : QSharedPointer<Meshlink::ThermostatSetpointHandler>();
    if (!m_handler)
        throw std::exception();
    m_ui = new Meshlink::Ui::ThermostatSetpointWidget;
    m_ui->setupUi(this);
    {
        SignalBlocker blocker(m_ui->comboBox);
        m_ui->comboBox->setCurrentIndex(m_handler->readoutInCelcius() ? 0 : 1);
    }
    connect(m_handler.data(), &ThermostatSetpointHandler::supportedSetpointsChanged, this,
        &ThermostatSetpointWidget::onSupportedSetpointsChanged);
    connect(m_handler.data(), &ThermostatSetpointHandler::unitsChanged, this,
        &ThermostatSetpointWidget::onSupportedSetpointsChanged);
    onSupportedSetpointsChanged();
}

void ThermostatSetpointWidget::onSupportedSetpointsChanged()
{
    for (QWidget* child : m_ui->widget->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        child->setParent(nullptr);
        child->deleteLater();
    }
    if (!m_ui->widget->layout())
        new QVBoxLayout(m_ui->widget);
    for (quint8 type : m_handler->supportedSetpoints()) {
        auto* box = new MeshlinkDoubleSpinBox(type, m_ui->widget);
        box->setMaximum(100);
        box->setMinimum(-100);
        box->setDecimals(1);
        box->setValue(m_handler->setpoint(type));
        box->setPrefix(ThermostatSetpointHandler::setpointTypeName(type) + QLatin1Char(' '));
        box->setSuffix(m_handler->readoutInCelcius() ? QStringLiteral("C") : QStringLiteral("F"));
        m_ui->widget->layout()->addWidget(box);
        connect(m_handler.data(), &ThermostatSetpointHandler::setpointChanged, box,
            &MeshlinkDoubleSpinBox::onValueChangedWithType);
        connect(box, &MeshlinkDoubleSpinBox::valueChangedWithType, m_handler.data(),
            &ThermostatSetpointHandler::setSetpoint);
    }
}

void ThermostatSetpointWidget::on_comboBox_currentIndexChanged(int index)
{
    m_handler->setReadoutInCelcius(index == 0);
}

ThermostatSetpointWidget::~ThermostatSetpointWidget()
{
    delete m_ui;
}

} // namespace Meshlink
