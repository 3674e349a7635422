#pragma once

#include <QSharedPointer>
#include <QWidget>

namespace Meshlink
{
namespace Ui
{
    class ThermostatModeWidget;
}
} // namespace Meshlink

namespace Meshlink
{
class Controller;
class Node;
class ThermostatModeHandler;
} // namespace Meshlink

namespace Meshlink
{

// Shows the state of a node's ThermostatModeHandler and operates it; follows the handler's signals.
class ThermostatModeWidget : public QWidget
{
    Q_OBJECT
public:
    // Throws std::exception when the node has no such handler.
    ThermostatModeWidget(
        Meshlink::Controller* controller, QSharedPointer<Meshlink::Node> node, QWidget* parent = nullptr);
    ~ThermostatModeWidget() override;

public slots:
    void onModeChanged(quint8 mode);
    void onSupportedModesChanged();
    void on_comboBox_currentIndexChanged(int index);

private:
    Meshlink::Controller* m_controller;
    QSharedPointer<Meshlink::Node> m_node;
    QSharedPointer<Meshlink::ThermostatModeHandler> m_handler;
    Meshlink::Ui::ThermostatModeWidget* m_ui;
};

} // namespace Meshlink
