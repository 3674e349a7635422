#pragma once

#include <QSharedPointer>
#include <QWidget>

namespace Meshlink
{
namespace Ui
{
    class SwitchAllWidget;
}
} // namespace Meshlink

namespace Meshlink
{
class Controller;
class Node;
class SwitchAllHandler;
} // namespace Meshlink

namespace Meshlink
{

// Shows the state of a node's SwitchAllHandler and operates it; follows the handler's signals.
class SwitchAllWidget : public QWidget
{
    Q_OBJECT
public:
    // Throws std::exception when the node has no such handler.
    SwitchAllWidget(
        Meshlink::Controller* controller, QSharedPointer<Meshlink::Node> node, QWidget* parent = nullptr);
    ~SwitchAllWidget() override;

public slots:
    void onModeChanged(quint8 mode);
    void on_comboBox_currentIndexChanged(int index);

private:
    Meshlink::Controller* m_controller;
    QSharedPointer<Meshlink::Node> m_node;
    QSharedPointer<Meshlink::SwitchAllHandler> m_handler;
    Meshlink::Ui::SwitchAllWidget* m_ui;
};

} // namespace Meshlink
