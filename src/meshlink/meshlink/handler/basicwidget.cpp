#include "basicwidget.h"

#include "signalblocker.h"
#include "ui_basicwidget.h"

#include "meshlink/handler/basichandler.h"
#include "meshlink/node.h"

#include <exception>

namespace Meshlink
{

BasicWidget::BasicWidget(
    Meshlink::Controller* controller, QSharedPointer<Meshlink::Node> node, QWidget* parent)
    : QWidget(parent)
    , m_controller(controller)
    , m_node(node)
    , m_ui(nullptr)
{
    m_handler = node ? node->handler<Meshlink::BasicHandler>() : QSharedPointer<Meshlink::BasicHandler>();
    if (!m_handler)
        throw std::exception();
    m_ui = new Meshlink::Ui::BasicWidget;
    m_ui->setupUi(this);
    connect(m_handler.data(), &BasicHandler::valueChanged, this, &BasicWidget::onValueChanged);
    onValueChanged(m_handler->value());
}

void BasicWidget::onValueChanged(quint8 value)
{
    SignalBlocker blocker(m_ui->horizontalSlider);
    m_ui->horizontalSlider->setValue(value);
}

void BasicWidget::on_horizontalSlider_valueChanged(int value)
{
    m_handler->setValue(quint8(value));
}

BasicWidget::~BasicWidget()
{
    delete m_ui;
}

} // namespace Meshlink
