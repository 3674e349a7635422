#pragma once

#include <QSharedPointer>
#include <QWidget>

namespace Meshlink
{
namespace Ui
{
    class AssociationWidget;
}
} // namespace Meshlink

namespace Meshlink
{
class Controller;
class Node;
class AssociationHandler;
} // namespace Meshlink

namespace Meshlink
{

// Shows the state of a node's AssociationHandler and operates it; follows the handler's signals.
class AssociationWidget : public QWidget
{
    Q_OBJECT
public:
    // Throws std::exception when the node has no such handler.
    AssociationWidget(
        Meshlink::Controller* controller, QSharedPointer<Meshlink::Node> node, QWidget* parent = nullptr);
    ~AssociationWidget() override;

public slots:
    void onAssociationsChanged();
    void onDisplayGroup();
    void on_addIdButton_clicked();
    void on_deleteIdButton_clicked();
    void on_saveButton_clicked();
    void on_clearButton_clicked();
    void on_refreshButton_clicked();
    void on_associationGroups_currentIndexChanged(int index);

private:
    Meshlink::Controller* m_controller;
    QSharedPointer<Meshlink::Node> m_node;
    QSharedPointer<Meshlink::AssociationHandler> m_handler;
    Meshlink::Ui::AssociationWidget* m_ui;
};

} // namespace Meshlink
