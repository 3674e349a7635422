#include "switchallwidget.h"

#include "signalblocker.h"
#include "ui_switchallwidget.h"

#include "meshlink/handler/switchallhandler.h"
#include "meshlink/node.h"

#include <exception>

namespace Meshlink
{

SwitchAllWidget::SwitchAllWidget(
    Meshlink::Controller* controller, QSharedPointer<Meshlink::Node> node, QWidget* parent)
    : QWidget(parent)
    , m_controller(controller)
    , m_node(node)
    , m_ui(nullptr)
{
    m_handler
        = node ? node->handler<Meshlink::SwitchAllHandler>() : QSharedPointer<Meshlink::SwitchAllHandler>();
    if (!m_handler)
        throw std::exception();
    m_ui = new Meshlink::Ui::SwitchAllWidget;
    m_ui->setupUi(this);
    connect(m_handler.data(), &SwitchAllHandler::modeChanged, this, &SwitchAllWidget::onModeChanged);
    onModeChanged(m_handler->mode());
}

void SwitchAllWidget::onModeChanged(quint8 mode)
{
    SignalBlocker blocker(m_ui->comboBox);
    m_ui->comboBox->setCurrentIndex(mode == 1 ? 1 : mode == 2 ? 2 : mode == 255 ? 3 : 0);
}

void SwitchAllWidget::on_comboBox_currentIndexChanged(int index)
{
    static const quint8 modes[] = { 0, 1, 2, 255 };
    if (index >= 0 && index < 4)
        m_handler->setMode(modes[index]);
}

SwitchAllWidget::~SwitchAllWidget()
{
    delete m_ui;
}

} // namespace Meshlink
