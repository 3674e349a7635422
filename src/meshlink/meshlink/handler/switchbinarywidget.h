#pragma once

#include <QSharedPointer>
#include <QWidget>

namespace Meshlink
{
namespace Ui
{
    class SwitchBinaryWidget;
}
} // namespace Meshlink

namespace Meshlink
{
class Controller;
class Node;
class SwitchBinaryHandler;
} // namespace Meshlink

namespace Meshlink
{

// Shows the state of a node's SwitchBinaryHandler and operates it; follows the handler's signals.
class SwitchBinaryWidget : public QWidget
{
    Q_OBJECT
public:
    // Throws std::exception when the node has no such handler.
    SwitchBinaryWidget(
        Meshlink::Controller* controller, QSharedPointer<Meshlink::Node> node, QWidget* parent = nullptr);
    ~SwitchBinaryWidget() override;

public slots:
    void onValueChanged(bool value);
    void on_checkBox_toggled(bool checked);

private:
    Meshlink::Controller* m_controller;
    QSharedPointer<Meshlink::Node> m_node;
    QSharedPointer<Meshlink::SwitchBinaryHandler> m_handler;
    Meshlink::Ui::SwitchBinaryWidget* m_ui;
};

} // namespace Meshlink
