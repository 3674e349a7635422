#pragma once

#include <QSharedPointer>
#include <QWidget>

namespace Ui
{
class SensorMultiLevelWidget;
}

namespace Meshlink
{
class Controller;
class Node;
class SensorMultiLevelHandler;
} // namespace Meshlink

namespace Meshlink
{

// Shows the state of a node's SensorMultiLevelHandler and operates it; follows the handler's signals.
class SensorMultiLevelWidget : public QWidget
{
    Q_OBJECT
public:
    // Throws std::exception when the node has no such handler.
    SensorMultiLevelWidget(
        Meshlink::Controller* controller, QSharedPointer<Meshlink::Node> node, QWidget* parent = nullptr);
    ~SensorMultiLevelWidget() override;

public slots:
    void updateList();
    void on_pushButton_clicked();

private:
    Meshlink::Controller* m_controller;
    QSharedPointer<Meshlink::Node> m_node;
    QSharedPointer<Meshlink::SensorMultiLevelHandler> m_handler;
    ::Ui::SensorMultiLevelWidget* m_ui;
};

} // namespace Meshlink
