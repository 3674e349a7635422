#pragma once

#include "audiodevicemodel.h"

#include <QModelIndex>
#include <QSharedPointer>
#include <QWidget>

namespace Nortavex
{
class CommandNode;
}
namespace Ui
{
class SetVolumeDlg;
}
class QRadioButton;

// The set-volume editor: the reported devices with their controls, the nine operations and the
// amount; every choice is written into the node at once.
class SetVolumeDlg : public QWidget
{
    Q_OBJECT
public:
    SetVolumeDlg(
        AudioDeviceList devices, QSharedPointer<Nortavex::CommandNode> node, QWidget* parent = nullptr);
    ~SetVolumeDlg() override;

public slots:
    void onNodeSelected(QModelIndex current, QModelIndex previous);
    void onChanged();

private:
    QList<QRadioButton*> buttons() const; // in code order 1 to 9
    void checkStoredCode();
    void enableGroups(bool level, bool mute, bool defaults);
    QModelIndex find(const QString& key, const QModelIndex& parent) const;

    QSharedPointer<Nortavex::CommandNode> m_node;
    AudioDeviceModel m_model;
    Ui::SetVolumeDlg* ui;
};
