#pragma once

#include <QSharedPointer>
#include <QWidget>

namespace Meshlink
{
namespace Ui
{
    class ThermostatFanModeWidget;
}
} // namespace Meshlink

namespace Meshlink
{
class Controller;
class Node;
class ThermostatFanModeHandler;
} // namespace Meshlink

namespace Meshlink
{

// Shows the state of a node's ThermostatFanModeHandler and operates it; follows the handler's signals.
class ThermostatFanModeWidget : public QWidget
{
    Q_OBJECT
public:
    // Throws std::exception when the node has no such handler.
    ThermostatFanModeWidget(
        Meshlink::Controller* controller, QSharedPointer<Meshlink::Node> node, QWidget* parent = nullptr);
    ~ThermostatFanModeWidget() override;

public slots:
    void onModeChanged(quint8 mode);
    void onSupportedModesChanged();
    void on_thermostatFanModeCombo_currentIndexChanged(int index);
    void on_thermostatFanModeOff_clicked();

private:
    Meshlink::Controller* m_controller;
    QSharedPointer<Meshlink::Node> m_node;
    QSharedPointer<Meshlink::ThermostatFanModeHandler> m_handler;
    Meshlink::Ui::ThermostatFanModeWidget* m_ui;
};

} // namespace Meshlink
