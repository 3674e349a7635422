#pragma once

#include <QSharedPointer>
#include <QWidget>
#include <memory>

class IZandor6Private;
namespace Nortavex
{
class CommandNode;
class Control;
class DMObject;
} // namespace Nortavex
namespace Ui
{
class DeviceManagerActionWidget;
}

// Editor of the device-manager action: a control picked in the device-manager tree, stored by id
// or by path, and the operation on a page that fits the control's kind. Every change is written
// into the node at once.
class DeviceManagerActionWidget : public QWidget
{
    Q_OBJECT

public:
    DeviceManagerActionWidget(
        QSharedPointer<Nortavex::CommandNode> node, IZandor6Private* hostPrivate, QWidget* parent = nullptr);
    ~DeviceManagerActionWidget() override;

    void displayCurrent();

public slots:
    void onCurrentChanged(Nortavex::DMObject* object);
    void onChanged();

private:
    void select(quint64 id);
    QList<QObject*> guardedWidgets() const;

    QSharedPointer<Nortavex::CommandNode> m_node;
    IZandor6Private* m_private;
    bool m_hasRemembered = false;
    quint64 m_rememberedId = 0;
    Nortavex::Control* m_current = nullptr;
    std::unique_ptr<Ui::DeviceManagerActionWidget> m_ui;
};
