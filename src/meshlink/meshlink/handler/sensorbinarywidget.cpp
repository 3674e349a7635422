#include "sensorbinarywidget.h"

#include "signalblocker.h"
#include "ui_sensorbinarywidget.h"

#include "meshlink/handler/sensorbinaryhandler.h"
#include "meshlink/node.h"

#include <exception>

namespace Meshlink
{

SensorBinaryWidget::SensorBinaryWidget(
    Meshlink::Controller* controller, QSharedPointer<Meshlink::Node> node, QWidget* parent)
    : QWidget(parent)
    , m_controller(controller)
    , m_node(node)
    , m_ui(nullptr)
{
    m_handler = node ? node->handler<Meshlink::SensorBinaryHandler>()
                     : QSharedPointer<Meshlink::SensorBinaryHandler>();
    if (!m_handler)
        throw std::exception();
    m_ui = new Meshlink::Ui::SensorBinaryWidget;
    m_ui->setupUi(this);
    connect(
        m_handler.data(), &SensorBinaryHandler::sensorChanged, this, &SensorBinaryWidget::onSensorChanged);
    onSensorChanged(0, 0);
}

void SensorBinaryWidget::onSensorChanged(quint8 sensor, quint8 value)
{
    Q_UNUSED(sensor)
    Q_UNUSED(value)
    QString text;
    for (quint8 type : m_handler->supportedSensors())
        text += QStringLiteral("%1 = %2\n")
                    .arg(SensorBinaryHandler::sensorTypeName(type))
                    .arg(m_handler->value(type));
    m_ui->label_2->setText(text);
}

SensorBinaryWidget::~SensorBinaryWidget()
{
    delete m_ui;
}

} // namespace Meshlink
