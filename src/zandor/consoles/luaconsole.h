#pragma once

#include <QMenu>
#include <QWidget>

#include "consolemodel.h"

namespace Ui
{
class LuaConsole;
}

// Dock panel in which the user types Lua code for the engine and reads what the engine prints.
class LuaConsole : public QWidget
{
    Q_OBJECT
public:
    explicit LuaConsole(QWidget* parent = nullptr);
    ~LuaConsole() override;

    ConsoleModel* model() { return &m_model; }
    QMenu* contextMenuObject() { return &m_menu; }

signals:
    void triggerLua(QString luaCode);

public slots:
    void consolePrint(QString text);
    void commandLineReturnPressed();
    void contextMenu(QPoint pos);
    void on_actionCopy_triggered();
    void on_actionClear_triggered();

private:
    QMenu m_menu;
    ConsoleModel m_model;
    Ui::LuaConsole* ui;
};
