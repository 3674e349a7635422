#include "thermostatoperatingstatewidget.h"

#include "signalblocker.h"
#include "ui_thermostatoperatingstatewidget.h"

#include "meshlink/handler/thermostatoperatingstatehandler.h"
#include "meshlink/node.h"

#include <exception>

namespace Meshlink
{

ThermostatOperatingStateWidget::ThermostatOperatingStateWidget(
    Meshlink::Controller* controller, QSharedPointer<Meshlink::Node> node, QWidget* parent)
    : QWidget(parent)
    , m_controller(controller)
    , m_node(node)
    , m_ui(nullptr)
{
    m_handler = node ? node->handler<Meshlink::ThermostatOperatingStateHandler>()
                     : QSharedPointer<Meshlink::ThermostatOperatingStateHandler>();
    if (!m_handler)
        throw std::exception();
    m_ui = new Meshlink::Ui::ThermostatOperatingStateWidget;
    m_ui->setupUi(this);
    connect(m_handler.data(), &ThermostatOperatingStateHandler::stateChanged, this,
        &ThermostatOperatingStateWidget::onStateChanged);
    onStateChanged(m_handler->state());
}

void ThermostatOperatingStateWidget::onStateChanged(quint8 state)
{
    m_ui->label_2->setText(tr("Operating State: %1").arg(ThermostatOperatingStateHandler::stateName(state)));
}

ThermostatOperatingStateWidget::~ThermostatOperatingStateWidget()
{
    delete m_ui;
}

} // namespace Meshlink
