#pragma once

#include <QSharedPointer>
#include <QWidget>

namespace Meshlink
{
namespace Ui
{
    class ThermostatSetpointWidget;
}
} // namespace Meshlink

namespace Meshlink
{
class Controller;
class Node;
class ThermostatSetpointHandler;
} // namespace Meshlink

namespace Meshlink
{

// Shows the state of a node's ThermostatSetpointHandler and operates it; follows the handler's signals.
class ThermostatSetpointWidget : public QWidget
{
    Q_OBJECT
public:
    // Throws std::exception when the node has no such handler.
    ThermostatSetpointWidget(
        Meshlink::Controller* controller, QSharedPointer<Meshlink::Node> node, QWidget* parent = nullptr);
    ~ThermostatSetpointWidget() override;

public slots:
    void onSupportedSetpointsChanged();
    void on_comboBox_currentIndexChanged(int index);

private:
    Meshlink::Controller* m_controller;
    QSharedPointer<Meshlink::Node> m_node;
    QSharedPointer<Meshlink::ThermostatSetpointHandler> m_handler;
    Meshlink::Ui::ThermostatSetpointWidget* m_ui;
};

} // namespace Meshlink
