#include "doorlockwidget.h"

#include "signalblocker.h"
#include "ui_doorlockwidget.h"

#include "meshlink/handler/doorlockhandler.h"
#include "meshlink/node.h"

#include <exception>

namespace Meshlink
{

DoorLockWidget::DoorLockWidget(
    Meshlink::Controller* controller, QSharedPointer<Meshlink::Node> node, QWidget* parent)
    : QWidget(parent)
    , m_controller(controller)
    , m_node(node)
    , m_ui(nullptr)
{
    m_handler
        = node ? node->handler<Meshlink::DoorLockHandler>() : QSharedPointer<Meshlink::DoorLockHandler>();
    if (!m_handler)
        throw std::exception();
    m_ui = new Meshlink::Ui::DoorLockWidget;
    m_ui->setupUi(this);
    connect(m_handler.data(), &DoorLockHandler::lockModeChanged, this, &DoorLockWidget::onLockModeChanged);
    onLockModeChanged(m_handler->lockMode());
}

void DoorLockWidget::onLockModeChanged(quint8 mode)
{
    m_ui->label_2->setText(DoorLockHandler::lockModeName(mode));
}

void DoorLockWidget::on_pushButton_clicked()
{
    m_handler->setLockMode(255);
}

void DoorLockWidget::on_pushButton_2_clicked()
{
    m_handler->setLockMode(0);
}

DoorLockWidget::~DoorLockWidget()
{
    delete m_ui;
}

} // namespace Meshlink
