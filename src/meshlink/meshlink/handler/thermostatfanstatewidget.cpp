#include "thermostatfanstatewidget.h"

#include "signalblocker.h"
#include "ui_thermostatfanstatewidget.h"

#include "meshlink/handler/thermostatfanstatehandler.h"
#include "meshlink/node.h"

#include <exception>

using Meshlink::SignalBlocker;

ThermostatFanStateWidget::ThermostatFanStateWidget(
    Meshlink::Controller* controller, QSharedPointer<Meshlink::Node> node, QWidget* parent)
    : QWidget(parent)
    , m_controller(controller)
    , m_node(node)
    , m_ui(nullptr)
{
    m_handler = node ? node->handler<Meshlink::ThermostatFanStateHandler>()
                     : QSharedPointer<Meshlink::ThermostatFanStateHandler>();
    if (!m_handler)
        throw std::exception();
    m_ui = new Ui::ThermostatFanStateWidget;
    m_ui->setupUi(this);
    connect(m_handler.data(), &Meshlink::ThermostatFanStateHandler::stateChanged, this,
        &ThermostatFanStateWidget::onStateChanged);
    onStateChanged(m_handler->state());
}

void ThermostatFanStateWidget::onStateChanged(quint8 state)
{
    m_ui->label_2->setText(
        QStringLiteral("Fan State: %1").arg(Meshlink::ThermostatFanStateHandler::stateName(state)));
}

void ThermostatFanStateWidget::on_pushButton_clicked()
{
    m_handler->onPoll();
}

ThermostatFanStateWidget::~ThermostatFanStateWidget()
{
    delete m_ui;
}
