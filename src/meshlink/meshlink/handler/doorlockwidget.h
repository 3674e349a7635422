#pragma once

#include <QSharedPointer>
#include <QWidget>

namespace Meshlink
{
namespace Ui
{
    class DoorLockWidget;
}
} // namespace Meshlink

namespace Meshlink
{
class Controller;
class Node;
class DoorLockHandler;
} // namespace Meshlink

namespace Meshlink
{

// Shows the state of a node's DoorLockHandler and operates it; follows the handler's signals.
class DoorLockWidget : public QWidget
{
    Q_OBJECT
public:
    // Throws std::exception when the node has no such handler.
    DoorLockWidget(
        Meshlink::Controller* controller, QSharedPointer<Meshlink::Node> node, QWidget* parent = nullptr);
    ~DoorLockWidget() override;

public slots:
    void onLockModeChanged(quint8 mode);
    void on_pushButton_clicked();
    void on_pushButton_2_clicked();

private:
    Meshlink::Controller* m_controller;
    QSharedPointer<Meshlink::Node> m_node;
    QSharedPointer<Meshlink::DoorLockHandler> m_handler;
    Meshlink::Ui::DoorLockWidget* m_ui;
};

} // namespace Meshlink
