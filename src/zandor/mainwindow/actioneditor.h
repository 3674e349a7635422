#pragma once

#include <QPointer>
#include <QSharedPointer>
#include <QString>
#include <QWidget>

#include "shared/basenode.h"

class PluginManager;

namespace Ui
{
class ActionEditor;
}

// Edits one node of the tree on a private working copy; only Apply (or Apply and Test) makes the
// tree's node take the copy's content. Commands and conditions embed the editor widget of the
// plug-in action that handles them.
class ActionEditor : public QWidget
{
    Q_OBJECT
public:
    ActionEditor(PluginManager* plugins, QSharedPointer<Nortavex::BaseNode> node, QWidget* parent);
    ~ActionEditor() override;

    // Same as pressing Apply.
    void apply();
    // True while Apply is enabled, i.e. the editor holds changes the tree's node does not have.
    bool canApply() const;

signals:
    // Carries the new window title, not the bare node name.
    void nameChanged(QString name);
    // Asks the main window to run the node once.
    void triggerNode(QString fileId, quint64 nodeId);

public slots:
    void onNameChanged(QString name);
    void actionDataChanged();
    void onEditorWidgetDestroyed();
    void on_closeActionButton_clicked();
    void on_applyActionButton_clicked();
    void on_applyAndTestActionButton_clicked();
    void on_actionButton_clicked();
    void on_stateButton_clicked();
    void on_errorButton_clicked();
    void on_stateCountSpinBox_valueChanged(int arg1);
    void on_eventButton_clicked();
    void on_okButton_clicked();
    void onRemoved(QString fileId, qulonglong nodeId, QString sender, bool success);

private:
    // Writes the form into the working copy and lets the tree's node take it; false when the
    // plug-in's editor widget vetoed (nothing is written then).
    bool applyChanges();
    void setChanged(bool changed);
    void closeEditor();
    void fillStates(int count, int begin, bool invert);
    void fillEvent();

    PluginManager* m_plugins;
    Nortavex::BaseNodePtr m_node;
    Nortavex::BaseNodePtr m_workingCopy;
    QPointer<QWidget> m_editorWidget;
    QString m_fileId;
    quint64 m_nodeId = 0;
    Ui::ActionEditor* m_ui;
};
