#pragma once

#include <QSharedPointer>
#include <QWidget>

namespace Meshlink
{
namespace Ui
{
    class SensorBinaryWidget;
}
} // namespace Meshlink

namespace Meshlink
{
class Controller;
class Node;
class SensorBinaryHandler;
} // namespace Meshlink

namespace Meshlink
{

// Shows the state of a node's SensorBinaryHandler and operates it; follows the handler's signals.
class SensorBinaryWidget : public QWidget
{
    Q_OBJECT
public:
    // Throws std::exception when the node has no such handler.
    SensorBinaryWidget(
        Meshlink::Controller* controller, QSharedPointer<Meshlink::Node> node, QWidget* parent = nullptr);
    ~SensorBinaryWidget() override;

public slots:
    void onSensorChanged(quint8 sensor, quint8 value);

private:
    Meshlink::Controller* m_controller;
    QSharedPointer<Meshlink::Node> m_node;
    QSharedPointer<Meshlink::SensorBinaryHandler> m_handler;
    Meshlink::Ui::SensorBinaryWidget* m_ui;
};

} // namespace Meshlink
