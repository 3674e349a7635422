#pragma once

#include <QList>
#include <QSharedPointer>

class QWidget;

namespace Meshlink
{
class Controller;
class Node;

// The configuration widgets of a node's handlers, in the node's command-class order, each
// parented to parent. Classes without a widget are skipped.
QList<QWidget*> createHandlerWidgets(Controller* controller, QSharedPointer<Node> node, QWidget* parent);
} // namespace Meshlink
