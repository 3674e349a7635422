#include "batterywidget.h"

#include "signalblocker.h"
#include "ui_batterywidget.h"

#include "meshlink/handler/batteryhandler.h"
#include "meshlink/node.h"

#include <exception>

namespace Meshlink
{

BatteryWidget::BatteryWidget(
    Meshlink::Controller* controller, QSharedPointer<Meshlink::Node> node, QWidget* parent)
    : QWidget(parent)
    , m_controller(controller)
    , m_node(node)
    , m_ui(nullptr)
{
    m_handler = node ? node->handler<Meshlink::BatteryHandler>() : QSharedPointer<Meshlink::BatteryHandler>();
    if (!m_handler)
        throw std::exception();
    m_ui = new Meshlink::Ui::BatteryWidget;
    m_ui->setupUi(this);
    connect(m_handler.data(), &BatteryHandler::valueChanged, this, &BatteryWidget::onValueChanged);
    onValueChanged(m_handler->value());
}

void BatteryWidget::onValueChanged(quint8 value)
{
    // Above 100 is the device's low-battery warning (0xFF).
    if (value > 100) {
        m_ui->progressBar->setValue(0);
        m_ui->progressBar->setFormat(QStringLiteral("Low"));
    } else {
        m_ui->progressBar->setValue(value);
        m_ui->progressBar->setFormat(QStringLiteral("%p%"));
    }
}

BatteryWidget::~BatteryWidget()
{
    delete m_ui;
}

} // namespace Meshlink
