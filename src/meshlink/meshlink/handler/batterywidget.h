#pragma once

#include <QSharedPointer>
#include <QWidget>

namespace Meshlink
{
namespace Ui
{
    class BatteryWidget;
}
} // namespace Meshlink

namespace Meshlink
{
class Controller;
class Node;
class BatteryHandler;
} // namespace Meshlink

namespace Meshlink
{

// Shows the state of a node's BatteryHandler and operates it; follows the handler's signals.
class BatteryWidget : public QWidget
{
    Q_OBJECT
public:
    // Throws std::exception when the node has no such handler.
    BatteryWidget(
        Meshlink::Controller* controller, QSharedPointer<Meshlink::Node> node, QWidget* parent = nullptr);
    ~BatteryWidget() override;

public slots:
    void onValueChanged(quint8 value);

private:
    Meshlink::Controller* m_controller;
    QSharedPointer<Meshlink::Node> m_node;
    QSharedPointer<Meshlink::BatteryHandler> m_handler;
    Meshlink::Ui::BatteryWidget* m_ui;
};

} // namespace Meshlink
