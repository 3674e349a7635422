#include "switchbinarywidget.h"

#include "signalblocker.h"
#include "ui_switchbinarywidget.h"

#include "meshlink/handler/switchbinaryhandler.h"
#include "meshlink/node.h"

#include <exception>

namespace Meshlink
{

SwitchBinaryWidget::SwitchBinaryWidget(
    Meshlink::Controller* controller, QSharedPointer<Meshlink::Node> node, QWidget* parent)
    : QWidget(parent)
    , m_controller(controller)
    , m_node(node)
    , m_ui(nullptr)
{
    m_handler = node ? node->handler<Meshlink::SwitchBinaryHandler>()
                     : QSharedPointer<Meshlink::SwitchBinaryHandler>();
    if (!m_handler)
        throw std::exception();
    m_ui = new Meshlink::Ui::SwitchBinaryWidget;
    m_ui->setupUi(this);
    connect(m_handler.data(), &SwitchBinaryHandler::valueChanged, this, &SwitchBinaryWidget::onValueChanged);
    onValueChanged(m_handler->value());
}

void SwitchBinaryWidget::onValueChanged(bool value)
{
    SignalBlocker blocker(m_ui->checkBox);
    m_ui->checkBox->setChecked(value);
}

void SwitchBinaryWidget::on_checkBox_toggled(bool checked)
{
    m_handler->setValue(checked);
}

SwitchBinaryWidget::~SwitchBinaryWidget()
{
    delete m_ui;
}

} // namespace Meshlink
