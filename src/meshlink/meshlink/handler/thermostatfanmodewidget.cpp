#include "thermostatfanmodewidget.h"

#include "signalblocker.h"
#include "ui_thermostatfanmodewidget.h"

#include "meshlink/handler/thermostatfanmodehandler.h"
#include "meshlink/node.h"

#include <exception>

namespace Meshlink
{

ThermostatFanModeWidget::ThermostatFanModeWidget(
    Meshlink::Controller* controller, QSharedPointer<Meshlink::Node> node, QWidget* parent)
    : QWidget(parent)
    , m_controller(controller)
    , m_node(node)
    , m_ui(nullptr)
{
    m_handler = node ? node->handler<Meshlink::ThermostatFanModeHandler>()
                     : QSharedPointer<Meshlink::ThermostatFanModeHandler>();
    if (!m_handler)
        throw std::exception();
    m_ui = new Meshlink::Ui::ThermostatFanModeWidget;
    m_ui->setupUi(this);
    connect(m_handler.data(), &ThermostatFanModeHandler::modeChanged, this,
        &ThermostatFanModeWidget::onModeChanged);
    connect(m_handler.data(), &ThermostatFanModeHandler::supportedModesChanged, this,
        &ThermostatFanModeWidget::onSupportedModesChanged);
    onSupportedModesChanged();
}

void ThermostatFanModeWidget::onSupportedModesChanged()
{
    {
        SignalBlocker blocker(m_ui->thermostatFanModeCombo);
        m_ui->thermostatFanModeCombo->clear();
        for (quint8 mode : m_handler->supportedModes())
            m_ui->thermostatFanModeCombo->addItem(ThermostatFanModeHandler::modeName(mode), mode);
        const int index = m_ui->thermostatFanModeCombo->findData(m_handler->mode());
        if (m_ui->thermostatFanModeCombo->count() > 0)
            m_ui->thermostatFanModeCombo->setCurrentIndex(index >= 0 ? index : 0);
    }
    SignalBlocker offBlocker(m_ui->thermostatFanModeOff);
    m_ui->thermostatFanModeOff->setChecked(m_handler->off());
}

void ThermostatFanModeWidget::onModeChanged(quint8 mode)
{
    {
        SignalBlocker offBlocker(m_ui->thermostatFanModeOff);
        m_ui->thermostatFanModeOff->setChecked(m_handler->off());
    }
    SignalBlocker blocker(m_ui->thermostatFanModeCombo);
    const int index = m_ui->thermostatFanModeCombo->findData(mode);
    if (index >= 0)
        m_ui->thermostatFanModeCombo->setCurrentIndex(index);
}

void ThermostatFanModeWidget::on_thermostatFanModeCombo_currentIndexChanged(int index)
{
    Q_UNUSED(index)
    on_thermostatFanModeOff_clicked();
}

void ThermostatFanModeWidget::on_thermostatFanModeOff_clicked()
{
    const QVariant mode = m_ui->thermostatFanModeCombo->currentData();
    m_handler->setMode(
        mode.isValid() ? quint8(mode.toUInt()) : quint8(0), m_ui->thermostatFanModeOff->isChecked());
}

ThermostatFanModeWidget::~ThermostatFanModeWidget()
{
    delete m_ui;
}

} // namespace Meshlink
