#pragma once

#include <QSharedPointer>
#include <QWidget>

namespace Meshlink
{
namespace Ui
{
    class ThermostatOperatingStateWidget;
}
} // namespace Meshlink

namespace Meshlink
{
class Controller;
class Node;
class ThermostatOperatingStateHandler;
} // namespace Meshlink

namespace Meshlink
{

// Shows the state of a node's ThermostatOperatingStateHandler and operates it; follows the handler's signals.
class ThermostatOperatingStateWidget : public QWidget
{
    Q_OBJECT
public:
    // Throws std::exception when the node has no such handler.
    ThermostatOperatingStateWidget(
        Meshlink::Controller* controller, QSharedPointer<Meshlink::Node> node, QWidget* parent = nullptr);
    ~ThermostatOperatingStateWidget() override;

public slots:
    void onStateChanged(quint8 state);

private:
    Meshlink::Controller* m_controller;
    QSharedPointer<Meshlink::Node> m_node;
    QSharedPointer<Meshlink::ThermostatOperatingStateHandler> m_handler;
    Meshlink::Ui::ThermostatOperatingStateWidget* m_ui;
};

} // namespace Meshlink
