#pragma once

#include <QAction>
#include <QMenu>
#include <QModelIndex>
#include <QWidget>

#include "luavariablesmodel.h"

class QTreeView;
class QVBoxLayout;

// Dock panel that shows the engine's Lua globals; asks for one variable's children at a time.
class LuaVariables : public QWidget
{
    Q_OBJECT
public:
    explicit LuaVariables(QWidget* parent = nullptr);

    LuaVariablesModel* model() { return &m_model; }
    QMenu* contextMenuObject() { return &m_menu; }
    QTreeView* variableTree() const { return m_variableTree; }

signals:
    void getVariables(QString parent);

public slots:
    void luaVariables(QString parent, QList<LuaVariablePtr> variables);
    void contextMenu(QPoint pos);
    void on_variableTree_expanded(QModelIndex index);
    void on_actionCopy_variable_name_triggered();
    void on_actionCopy_value_triggered();
    void on_actionRefresh_triggered();

private:
    void setupUi();
    void retranslateUi();

    LuaVariablesModel m_model;
    QMenu m_menu;
    QAction* m_actionCopyVariableName = nullptr;
    QAction* m_actionCopyValue = nullptr;
    QAction* m_actionRefresh = nullptr;
    QVBoxLayout* m_verticalLayout = nullptr;
    QTreeView* m_variableTree = nullptr;
};
