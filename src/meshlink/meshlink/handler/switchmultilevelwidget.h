#pragma once

#include <QSharedPointer>
#include <QWidget>

namespace Meshlink
{
namespace Ui
{
    class SwitchMultiLevelWidget;
}
} // namespace Meshlink

namespace Meshlink
{
class Controller;
class Node;
class SwitchMultiLevelHandler;
} // namespace Meshlink

namespace Meshlink
{

// Shows the state of a node's SwitchMultiLevelHandler and operates it; follows the handler's signals.
class SwitchMultiLevelWidget : public QWidget
{
    Q_OBJECT
public:
    // Throws std::exception when the node has no such handler.
    SwitchMultiLevelWidget(
        Meshlink::Controller* controller, QSharedPointer<Meshlink::Node> node, QWidget* parent = nullptr);
    ~SwitchMultiLevelWidget() override;

public slots:
    void onValueChanged(quint8 value);
    void onDurationChanged(quint8 value);
    void on_horizontalSlider_valueChanged(int value);
    void on_horizontalSlider_2_valueChanged(int value);

private:
    Meshlink::Controller* m_controller;
    QSharedPointer<Meshlink::Node> m_node;
    QSharedPointer<Meshlink::SwitchMultiLevelHandler> m_handler;
    Meshlink::Ui::SwitchMultiLevelWidget* m_ui;
};

} // namespace Meshlink
