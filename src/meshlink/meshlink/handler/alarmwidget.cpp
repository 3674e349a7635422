#include "alarmwidget.h"

#include "signalblocker.h"
#include "ui_alarmwidget.h"

#include "meshlink/handler/alarmhandler.h"
#include "meshlink/node.h"

#include <exception>

namespace Meshlink
{

AlarmWidget::AlarmWidget(
    Meshlink::Controller* controller, QSharedPointer<Meshlink::Node> node, QWidget* parent)
    : QWidget(parent)
    , m_controller(controller)
    , m_node(node)
    , m_ui(nullptr)
{
    m_handler = node ? node->handler<Meshlink::AlarmHandler>() : QSharedPointer<Meshlink::AlarmHandler>();
    if (!m_handler)
        throw std::exception();
    m_ui = new Meshlink::Ui::AlarmWidget;
    m_ui->setupUi(this);
    connect(m_handler.data(), &AlarmHandler::recentAlarmsChanged, this, &AlarmWidget::onRecentAlarmsChanged);
    onRecentAlarmsChanged();
}

void AlarmWidget::onRecentAlarmsChanged()
{
    m_ui->listWidget->clear();
    for (const AlarmRecordPtr& r : m_handler->recentAlarms())
        m_ui->listWidget->addItem(QStringLiteral("%1 %2 %3 %4 %5 %6 %7")
                                      .arg(r->alarmType)
                                      .arg(r->alarmLevel)
                                      .arg(r->zensorId)
                                      .arg(AlarmHandler::typeName(r->zwAlarmType))
                                      .arg(r->zwAlarmStatus)
                                      .arg(AlarmHandler::eventName(r->zwAlarmType, r->zwAlarmEvent))
                                      .arg(r->sequenceId));
}

AlarmWidget::~AlarmWidget()
{
    delete m_ui;
}

} // namespace Meshlink
