#pragma once

#include <QSharedPointer>
#include <QWidget>

namespace Meshlink
{
namespace Ui
{
    class BasicWidget;
}
} // namespace Meshlink

namespace Meshlink
{
class Controller;
class Node;
class BasicHandler;
} // namespace Meshlink

namespace Meshlink
{

// Shows the state of a node's BasicHandler and operates it; follows the handler's signals.
class BasicWidget : public QWidget
{
    Q_OBJECT
public:
    // Throws std::exception when the node has no such handler.
    BasicWidget(
        Meshlink::Controller* controller, QSharedPointer<Meshlink::Node> node, QWidget* parent = nullptr);
    ~BasicWidget() override;

public slots:
    void onValueChanged(quint8 value);
    void on_horizontalSlider_valueChanged(int value);

private:
    Meshlink::Controller* m_controller;
    QSharedPointer<Meshlink::Node> m_node;
    QSharedPointer<Meshlink::BasicHandler> m_handler;
    Meshlink::Ui::BasicWidget* m_ui;
};

} // namespace Meshlink
