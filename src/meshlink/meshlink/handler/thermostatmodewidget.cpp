#include "thermostatmodewidget.h"

#include "signalblocker.h"
#include "ui_thermostatmodewidget.h"

#include "meshlink/handler/thermostatmodehandler.h"
#include "meshlink/node.h"

#include <exception>

namespace Meshlink
{

ThermostatModeWidget::ThermostatModeWidget(
    Meshlink::Controller* controller, QSharedPointer<Meshlink::Node> node, QWidget* parent)
    : QWidget(parent)
    , m_controller(controller)
    , m_node(node)
    , m_ui(nullptr)
{
    m_handler = node ? node->handler<Meshlink::ThermostatModeHandler>()
                     : QSharedPointer<Meshlink::ThermostatModeHandler>();
    if (!m_handler)
        throw std::exception();
    m_ui = new Meshlink::Ui::ThermostatModeWidget;
    m_ui->setupUi(this);
    connect(
        m_handler.data(), &ThermostatModeHandler::modeChanged, this, &ThermostatModeWidget::onModeChanged);
    connect(m_handler.data(), &ThermostatModeHandler::supportedModesChanged, this,
        &ThermostatModeWidget::onSupportedModesChanged);
    onSupportedModesChanged();
}

void ThermostatModeWidget::onSupportedModesChanged()
{
    {
        SignalBlocker blocker(m_ui->comboBox);
        m_ui->comboBox->clear();
        for (quint8 mode : m_handler->supportedModes())
            m_ui->comboBox->addItem(ThermostatModeHandler::modeName(mode), mode);
        const int index = m_ui->comboBox->findData(m_handler->mode());
        if (m_ui->comboBox->count() > 0)
            m_ui->comboBox->setCurrentIndex(index >= 0 ? index : 0);
    }
}

void ThermostatModeWidget::onModeChanged(quint8 mode)
{
    SignalBlocker blocker(m_ui->comboBox);
    const int index = m_ui->comboBox->findData(mode);
    if (index >= 0)
        m_ui->comboBox->setCurrentIndex(index);
}

void ThermostatModeWidget::on_comboBox_currentIndexChanged(int index)
{
    if (index >= 0)
        m_handler->setMode(quint8(m_ui->comboBox->itemData(index).toUInt()));
}

ThermostatModeWidget::~ThermostatModeWidget()
{
    delete m_ui;
}

} // namespace Meshlink
