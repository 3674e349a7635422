#pragma once

#include <QFrame>
#include <QSharedPointer>

class QSpinBox;
namespace Nortavex
{
class CommandNode;
}

// Editor of the enable and disable plug-in actions: the id of the plug-in device.
class PluginPickerFrame : public QFrame
{
    Q_OBJECT

public:
    explicit PluginPickerFrame(QSharedPointer<Nortavex::CommandNode> node, QWidget* parent = nullptr);
    ~PluginPickerFrame() override;

public slots:
    void on_pluginId_valueChanged(const QString& text);

private:
    QSharedPointer<Nortavex::CommandNode> m_node;
    QSpinBox* m_pluginId;
};
