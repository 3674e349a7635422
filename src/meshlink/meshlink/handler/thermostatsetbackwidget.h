#pragma once

#include <QSharedPointer>
#include <QWidget>

namespace Meshlink
{
namespace Ui
{
    class ThermostatSetbackWidget;
}
} // namespace Meshlink

namespace Meshlink
{
class Controller;
class Node;
class ThermostatSetbackHandler;
} // namespace Meshlink

namespace Meshlink
{

// Shows the state of a node's ThermostatSetbackHandler and operates it; follows the handler's signals.
class ThermostatSetbackWidget : public QWidget
{
    Q_OBJECT
public:
    // Throws std::exception when the node has no such handler.
    ThermostatSetbackWidget(
        Meshlink::Controller* controller, QSharedPointer<Meshlink::Node> node, QWidget* parent = nullptr);
    ~ThermostatSetbackWidget() override;

public slots:
    void onStateChanged(quint8 type, quint8 state);
    void onRadioChanged();
    void onSpinChanged(int value);
    void on_comboBox_currentIndexChanged(int index);

private:
    void updateDifference();
    Meshlink::Controller* m_controller;
    QSharedPointer<Meshlink::Node> m_node;
    QSharedPointer<Meshlink::ThermostatSetbackHandler> m_handler;
    Meshlink::Ui::ThermostatSetbackWidget* m_ui;
};

} // namespace Meshlink
