#pragma once

#include <QIcon>
#include <QList>
#include <QMainWindow>
#include <QMenu>
#include <QModelIndex>
#include <QPixmap>
#include <QPointer>
#include <QStringList>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QUrl>
#include <QVariantMap>
#include <memory>

#include "commonui/zdltreemodel.h"
#include "shared/basenode.h"
#include "shared/event.h"
#include "shared/plugindevice.h"
#include "shared/settings.h"
#include "shared/zdltree.h"
#include "zandor/izandoraction.h"

#include "dynamicuimodel.h"

class AboutDialog;
class ConnectingDialog;
class DeviceManagerUI;
class DynamicUINode;
class FrontEndCore;
class HelpDialog;
class QLabel;
class SettingsDialog;

namespace Nortavex
{
class ClientSettings;
}

namespace Ui
{
class MainWindow;
}

// The front end's top-level window and the owner of everything the front end holds for one
// connection to a back end: the engine settings mirror, the host object, the node-tree model,
// the palettes, the tray icon and the panels in its docks. Every tree edit is a request to the
// back end; the tree changes when the answer comes back.
class MainWindow : public QMainWindow
{
    Q_OBJECT
public:
    MainWindow(Nortavex::ClientSettings& clientSettings, QString appDir, QString dataDir, QWidget* parent,
        const QString& hostName, const QString& userName, QStringList addresses, QString password, int port,
        bool secure, const QString& gui, bool inProcess);
    ~MainWindow() override;

    void startInTray();
    void raiseDock(QWidget* dock);
    void updateSchedulerAction();

    FrontEndCore& core() { return *m_core; }
    QString instanceId() const { return m_instanceId; }
    Ui::MainWindow* form() const { return ui; }
    ZDLTreeModel& treeModel() { return m_treeModel; }
    DynamicUIModel& actionsModel() { return m_actionsModel; }
    DynamicUIModel& conditionalsModel() { return m_conditionalsModel; }
    Nortavex::Settings& settings() { return m_settings; }
    QSystemTrayIcon* trayIcon() const { return m_trayIcon; }
    QLabel* statusLabel() const { return m_statusLabel; }
    QLabel* eventIndicator() const { return m_eventIndicator; }
    // Under the event palette, shown while the palette holds as many kinds as the back end keeps.
    QLabel* eventsFullLabel() const { return m_eventsFullLabel; }
    QTimer& trayTimer() { return m_trayTimer; }
    QTimer& saveTimer() { return m_saveTimer; }
    QList<QAction*> mvmruActions() const { return m_mvmruActions; }
    QMenu& treePopup() { return m_treePopup; }
    bool exitRequested() const { return m_exitRequested; }
    bool closeAfterSave() const { return m_closeAfterSave; }
    bool dockStateReset() const { return m_dockStateReset; }
    HelpDialog* helpDialog() const;
    SettingsDialog* settingsDialog() const;
    DeviceManagerUI* deviceManagerWindow() const;
    AboutDialog* aboutDialog() const;

    // The node records of a clipboard payload, read one after the other; reading stops at the
    // end, at the first record that cannot be read, or after maxRecords.
    static QList<Nortavex::BaseNodePtr> readNodeRecords(const QByteArray& bytes, int maxRecords);

signals:
    void visibleChanged(bool visible);
    void showHelp(QString id);

public slots:
    // Connection life cycle.
    void onShowHelp(QString id);
    void onEvent(int device, QString eventString);
    // The latest of the events that arrive in a burst is shown, at most every few milliseconds.
    void gatherEvent(int device, QString eventString);
    // The connection closed: the status bar, its indicator and a Log row say so and why.
    void onConnectionLost();
    void onRowsSkipped(qint64 count);
    void onRowsMissed(qint64 count, QString reason);
    void onSaved(QString fileId, bool success);
    void onSaveTimedOut();
    void onFrontEndAnnounce(QString hostname, QString username);
    void onFrontEndTrigger(
        QString fileId, qulonglong nodeId, Nortavex::EventPtr event, QString session, QByteArray payload);
    void heartBeat();
    void coreConnected();
    void getVariables(QString parent);
    void getVariables();
    void onSettingsLoaded(QVariantMap map);
    void deviceInitialized(qulonglong deviceId);
    void deviceUninitialized(qulonglong deviceId);
    void onDeviceList(QList<PluginDevicePtr> list);
    void onActionClose();
    void on_actionClose_triggered();
    void on_actionSave_All_triggered();
    void on_actionScript_Reset_triggered();
    void on_actionScheduler_triggered();
    void on_actionAbout_triggered();

    // Node-tree synchronisation.
    void onSelectNode(QString fileId, qulonglong nodeId);
    void requestZdl(QString fileId);
    void nodeMoved(
        Nortavex::BaseNodePtr refNode, Nortavex::BaseNodePtr source, Nortavex::ZDLTree::AttachMode mode);
    void nodeAdded(
        Nortavex::BaseNodePtr refNode, Nortavex::BaseNodePtr source, Nortavex::ZDLTree::AttachMode mode);
    void newNodeAdded(
        Nortavex::BaseNodePtr refNode, Nortavex::BaseNodePtr source, Nortavex::ZDLTree::AttachMode mode);
    void nodeDataChanged(void* data);
    // Node ids travel whole: a narrowed id would run another node.
    void triggerNode(QString fileId, quint64 nodeId);
    void onShowNode(QModelIndex index);
    void on_actionRun_triggered();
    // What this window's own New and Add made is shown at once: the new file opened, an added
    // node scrolled into view with its folders opened. Without it a node added below a closed
    // row seemed not to come, and the click was repeated.
    void revealNewFile(QString fileId, Nortavex::BaseNodePtr fileRoot);
    void revealAddedNode(Nortavex::BaseNodePtr node, QString sender, QString refFileId, quint64 refId,
        Nortavex::ZDLTree::AttachMode mode, bool ok);

    // Panel launcher.
    void setupMVMRU();
    void clickMVMRU();
    void loadMVMRU(QUrl u, bool storeInMRU);
    void loadMVMRU(QUrl u);
    void mirovelError(QUrl source, QStringList errors);

    // Palettes and the editor dock.
    void actionsChanged(ZandorActionList actions);
    void on_actionButton_clicked();
    void on_conditionalButton_clicked();
    void on_eventsButton_clicked();
    void on_actionTree_doubleClicked(QModelIndex index);
    void on_conditionalTree_doubleClicked(QModelIndex index);
    void on_eventTree_doubleClicked(QModelIndex index);
    void on_zdlTree_doubleClicked(QModelIndex index);

    // Tree editing commands.
    void on_actionAdd_Group_triggered();
    void on_actionAdd_Event_triggered();
    void on_actionAdd_Macro_triggered();
    void on_actionAdd_Macro_Event_triggered();
    void on_actionNew_triggered();
    void on_actionCopy_triggered();
    void on_actionPaste_triggered();
    void on_actionDuplicate_triggered();
    void on_actionDelete_triggered();
    void on_actionEnabled_triggered();
    void on_actionRename_triggered();
    void on_actionExport_triggered();
    void on_actionImport_triggered();
    void on_zdlTree_clicked(QModelIndex index);

    // Menu commands.
    void on_actionDevices_triggered();
    void on_actionSettings_triggered();
    void on_actionFind_triggered();
    void on_actionIR_Bench_triggered();
    void on_actionLogger_triggered();
    void on_actionLua_Console_triggered();
    void on_actionVariable_Inspector_triggered();
    void on_actionUI_Script_debugger_triggered();
    void on_actionManual_triggered();
    void on_actionNortavex_Website_triggered();
    void on_actionVisit_the_Forums_triggered();
    void on_actionMirovel_triggered();
    void on_actionMirovel_from_URL_triggered();
    void on_actionMirovel_Dynamic_triggered();
    void on_actionMirovel_Tunelink_triggered();
    void on_actionReset_docked_window_positions_triggered();
    void on_actionExit_triggered();

    // Shell.
    void onResetTrayIcon();
    void announce();
    void attemptToConnect();
    void changedChanged(bool changed);
    void zdlTreeCurrentIndexChanged(QModelIndex current, QModelIndex previous);
    void useTrayIconShowSettingsChanged();
    void showTreeViewPopup();
    void zdlTreeContextMenu(QPoint pos);
    void iconActivated(QSystemTrayIcon::ActivationReason reason);

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void addNode(Nortavex::BaseNodePtr node, int kind);
    QList<Nortavex::BaseNodePtr> selectedNodes(QList<QModelIndex>* rows = nullptr) const;
    void clearEditorDock();
    void createHelpDialog();
    // A panel shipped in the application's folder, shown when it is there; not remembered.
    void loadInstalledPanel(const QString& file);
    // Shared steps of the palette double-clicks: the clicked entry (none for a folder), the tree
    // node that receives the new node, and the node made from the entry.
    DynamicUINode* paletteEntry(const QModelIndex& index, const char* method) const;
    Nortavex::BaseNodePtr dropTarget(const char* method, const QString& hint);
    template <typename Node> QSharedPointer<Node> nodeFromEntry(const DynamicUINode& entry);
    // Paste and Import read foreign bytes: at most this many records per paste.
    static constexpr int maxPastedRecords = 10000;

    bool m_closeAfterSave = false;
    Nortavex::ClientSettings& m_clientSettings;
    Nortavex::Settings m_settings;
    QString m_instanceId;
    std::unique_ptr<FrontEndCore> m_core;
    ZDLTreeModel m_treeModel;
    QSystemTrayIcon* m_trayIcon = nullptr;
    QMenu* m_trayMenu = nullptr;
    QMenu m_treePopup;
    // Held as widgets: the window only shows, hides and deletes them.
    QWidget* m_aboutDialog = nullptr;
    bool m_exitRequested = false;
    DynamicUIModel m_actionsModel;
    DynamicUIModel m_conditionalsModel;
    QString m_userName;
    QString m_hostName;
    QList<QAction*> m_mvmruActions;
    QStringList m_addresses;
    QString m_password;
    int m_port;
    bool m_secure;
    bool m_firstSettings = true;
    // Files made by this window's New whose rows open when they arrive.
    QStringList m_newFileIds;
    QPointer<DeviceManagerUI> m_deviceManagerWindow;
    QPointer<QWidget> m_settingsDialog;
    ConnectingDialog* m_connectingDialog = nullptr;
    QString m_gui;
    QIcon m_trayActiveIcon;
    QIcon m_trayEventIcon;
    QPixmap m_eventOnPixmap;
    QPixmap m_eventOffPixmap;
    QTimer m_trayTimer;
    QTimer m_eventTimer;
    int m_lastEventDevice = 0;
    QString m_lastEvent;
    bool m_eventPending = false;
    bool m_connectionLost = false;
    QPixmap m_disconnectedPixmap;
    // One time-out for a close that waits for its save; each Save restarts it, each close stops it.
    QTimer m_saveTimer;
    QLabel* m_statusLabel = nullptr;
    QLabel* m_eventIndicator = nullptr;
    QLabel* m_eventsFullLabel = nullptr;
    bool m_dockStateReset = false;
    bool m_asking = false;
    QPointer<QWidget> m_helpDialog;
    QWidget* m_loggerPanel = nullptr;
    QWidget* m_luaConsolePanel = nullptr;
    QWidget* m_luaVariablesPanel = nullptr;
    Ui::MainWindow* ui = nullptr;
};
