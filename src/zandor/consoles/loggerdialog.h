#pragma once

#include <QMenu>
#include <QModelIndex>
#include <QWidget>

#include "loggermodel.h"

class PluginManager;

namespace Ui
{
class LoggerDialog;
}

// The log window: log lines, events and executed nodes as the engine reports them.
class LoggerDialog : public QWidget
{
    Q_OBJECT
public:
    explicit LoggerDialog(PluginManager* pluginManager, QWidget* parent = nullptr);
    ~LoggerDialog() override;

    LoggerModel* model() { return &m_model; }
    QMenu* contextMenuObject() { return &m_contextMenu; }

signals:
    void selectNode(QString fileId, qulonglong nodeId);

public slots:
    void logSlot(int level, QString source, QString message, QString fileId, qulonglong nodeId);
    void eventSlot(int eventDevice, QString eventString, int keyMod, QStringList payloads);
    void nodeExecuted(QString fileId, qulonglong nodeId, bool success);
    void contextMenu(QPoint pos);
    void on_actionCopy_triggered();
    void on_actionClear_triggered();
    void on_logView_doubleClicked(QModelIndex index);

private:
    void scrollToBottom();

    QMenu m_contextMenu;
    LoggerModel m_model;
    PluginManager* m_pluginManager;
    Ui::LoggerDialog* ui;
};
