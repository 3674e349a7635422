#pragma once

#include <QSharedPointer>
#include <QWidget>

namespace Meshlink
{
namespace Ui
{
    class MeterWidget;
}
} // namespace Meshlink

namespace Meshlink
{
class Controller;
class Node;
class MeterHandler;
} // namespace Meshlink

namespace Meshlink
{

// Shows the state of a node's MeterHandler and operates it; follows the handler's signals.
class MeterWidget : public QWidget
{
    Q_OBJECT
public:
    // Throws std::exception when the node has no such handler.
    MeterWidget(
        Meshlink::Controller* controller, QSharedPointer<Meshlink::Node> node, QWidget* parent = nullptr);
    ~MeterWidget() override;

public slots:
    void onValuesChanged();
    void on_pushButton_clicked();

private:
    Meshlink::Controller* m_controller;
    QSharedPointer<Meshlink::Node> m_node;
    QSharedPointer<Meshlink::MeterHandler> m_handler;
    Meshlink::Ui::MeterWidget* m_ui;
};

} // namespace Meshlink
