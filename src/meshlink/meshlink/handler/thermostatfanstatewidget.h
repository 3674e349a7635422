#pragma once

#include <QSharedPointer>
#include <QWidget>

namespace Ui
{
class ThermostatFanStateWidget;
}

namespace Meshlink
{
class Controller;
class Node;
class ThermostatFanStateHandler;
} // namespace Meshlink

// Shows the state of a node's ThermostatFanStateHandler and operates it; follows the handler's signals.
class ThermostatFanStateWidget : public QWidget
{
    Q_OBJECT
public:
    // Throws std::exception when the node has no such handler.
    ThermostatFanStateWidget(
        Meshlink::Controller* controller, QSharedPointer<Meshlink::Node> node, QWidget* parent = nullptr);
    ~ThermostatFanStateWidget() override;

public slots:
    void onStateChanged(quint8 state);
    void on_pushButton_clicked();

private:
    Meshlink::Controller* m_controller;
    QSharedPointer<Meshlink::Node> m_node;
    QSharedPointer<Meshlink::ThermostatFanStateHandler> m_handler;
    Ui::ThermostatFanStateWidget* m_ui;
};
