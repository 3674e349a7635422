#pragma once

#include "proxycontroller.h"

#include <QFrame>
#include <QScopedPointer>

class QListWidgetItem;

namespace Ui
{
class ComponentEditWidget;
}

// The front end's editor of one Z-Wave controller component, working on its mirror: node list,
// inclusion, exclusion and learn mode, Switch All, resets, and per-node Switch All mode,
// associations and poll settings.
class ComponentEditWidget : public QFrame
{
    Q_OBJECT
public:
    ComponentEditWidget(ProxyControllerPtr controller, QWidget* parent = nullptr);
    ~ComponentEditWidget() override;
    // What the editor shows for a step of an inclusion or exclusion (Controller::NetworkStep).
    static QString stepText(bool add, int step, int nodeId);

public slots:
    void onNodesChanged();
    void onModeChanged();
    void onCapabilitiesChanged();
    // The component's state, with the reason when the controller cannot be reached.
    void onReachChanged();
    void onNodeChanged(quint8 nodeId, quint8 endPointId);
    void on_resetControllerButton_clicked();
    void on_addDeviceButton_clicked();
    void on_learnButton_clicked();
    void on_removeDeviceButton_clicked();
    void on_nodeListWidget_currentItemChanged(QListWidgetItem* current, QListWidgetItem* previous);
    void on_timeoutSlider_valueChanged(int value);
    void on_applyHandlerSettings_clicked();
    void on_associationEditor_clicked();
    void on_toolButton_clicked();
    void on_handlerCombobox_currentIndexChanged(int index);
    void on_switchAllSelector_currentIndexChanged(int index);
    void on_allOnButton_clicked();
    void on_allOffButton_clicked();

private:
    void updateButtons();
    void fillRow(QListWidgetItem* item, const ProxyNodePtr& node);
    void onStepChanged();
    ProxyNodePtr currentNode() const;

    ProxyControllerPtr m_controller;
    QScopedPointer<Ui::ComponentEditWidget> m_ui;
};
