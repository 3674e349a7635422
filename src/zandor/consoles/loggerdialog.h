#pragma once

#include <QElapsedTimer>
#include <QHash>
#include <QMenu>
#include <QModelIndex>
#include <QTimer>
#include <QWidget>

#include "loggermodel.h"

class LogObject;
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
    // Rows gathered and not yet shown.
    int pendingRows() const { return m_pending.size(); }
    static const int flushIntervalMs = 50;

signals:
    void selectNode(QString fileId, qulonglong nodeId);

public slots:
    // What the engine reports, gathered and shown together, a batch at most every
    // flushIntervalMs: a busy home costs the view one update per batch, not one per row. Each
    // row keeps the time it arrived.
    void gatherLog(int level, QString source, QString message, QString fileId, qulonglong nodeId);
    void gatherEvent(int eventDevice, QString eventString, int keyMod, QStringList payloads);
    void gatherNodeExecuted(QString fileId, qulonglong nodeId, bool success);
    // Shows what was gathered.
    void flush();

    void logSlot(int level, QString source, QString message, QString fileId, qulonglong nodeId);
    void eventSlot(int eventDevice, QString eventString, int keyMod, QStringList payloads);
    void nodeExecuted(QString fileId, qulonglong nodeId, bool success);
    void contextMenu(QPoint pos);
    void on_actionCopy_triggered();
    void on_actionClear_triggered();
    void on_logView_doubleClicked(QModelIndex index);

private:
    void scrollToBottom();
    QString sourceName(int eventDevice);
    void gather(LogObject* row);

    QMenu m_contextMenu;
    LoggerModel m_model;
    PluginManager* m_pluginManager;
    Ui::LoggerDialog* ui;
    QList<LogObject*> m_pending;
    // Rows gathered and dropped before they were shown, to be told with the next batch.
    qint64 m_skipped = 0;
    QTimer m_flushTimer;
    QElapsedTimer m_sinceFlush;
    // Names of event sources, looked up once per batch.
    QHash<int, QString> m_sourceNames;
};
