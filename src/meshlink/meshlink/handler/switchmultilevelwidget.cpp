#include "switchmultilevelwidget.h"

#include "signalblocker.h"
#include "ui_switchmultilevelwidget.h"

#include "meshlink/handler/switchmultilevelhandler.h"
#include "meshlink/node.h"

#include <exception>

namespace Meshlink
{

SwitchMultiLevelWidget::SwitchMultiLevelWidget(
    Meshlink::Controller* controller, QSharedPointer<Meshlink::Node> node, QWidget* parent)
    : QWidget(parent)
    , m_controller(controller)
    , m_node(node)
    , m_ui(nullptr)
{
    m_handler = node ? node->handler<Meshlink::SwitchMultiLevelHandler>()
                     : QSharedPointer<Meshlink::SwitchMultiLevelHandler>();
    if (!m_handler)
        throw std::exception();
    m_ui = new Meshlink::Ui::SwitchMultiLevelWidget;
    m_ui->setupUi(this);
    connect(m_handler.data(), &SwitchMultiLevelHandler::valueChanged, this,
        &SwitchMultiLevelWidget::onValueChanged);
    connect(m_handler.data(), &SwitchMultiLevelHandler::durationChanged, this,
        &SwitchMultiLevelWidget::onDurationChanged);
    onValueChanged(m_handler->value());
    onDurationChanged(m_handler->duration());
}

void SwitchMultiLevelWidget::onValueChanged(quint8 value)
{
    SignalBlocker blocker(m_ui->horizontalSlider);
    m_ui->horizontalSlider->setValue(value);
}

void SwitchMultiLevelWidget::onDurationChanged(quint8 value)
{
    SignalBlocker blocker(m_ui->horizontalSlider_2);
    m_ui->horizontalSlider_2->setValue(value);
}

void SwitchMultiLevelWidget::on_horizontalSlider_valueChanged(int value)
{
    m_handler->setValue(quint8(value));
}

void SwitchMultiLevelWidget::on_horizontalSlider_2_valueChanged(int value)
{
    m_handler->setDuration(quint8(value));
}

SwitchMultiLevelWidget::~SwitchMultiLevelWidget()
{
    delete m_ui;
}

} // namespace Meshlink
