#pragma once

#include <QSharedPointer>
#include <QWidget>

namespace Meshlink
{
namespace Ui
{
    class AlarmWidget;
}
} // namespace Meshlink

namespace Meshlink
{
class Controller;
class Node;
class AlarmHandler;
} // namespace Meshlink

namespace Meshlink
{

// Shows the state of a node's AlarmHandler and operates it; follows the handler's signals.
class AlarmWidget : public QWidget
{
    Q_OBJECT
public:
    // Throws std::exception when the node has no such handler.
    AlarmWidget(
        Meshlink::Controller* controller, QSharedPointer<Meshlink::Node> node, QWidget* parent = nullptr);
    ~AlarmWidget() override;

public slots:
    void onRecentAlarmsChanged();

private:
    Meshlink::Controller* m_controller;
    QSharedPointer<Meshlink::Node> m_node;
    QSharedPointer<Meshlink::AlarmHandler> m_handler;
    Meshlink::Ui::AlarmWidget* m_ui;
};

} // namespace Meshlink
