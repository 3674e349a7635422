#include "mainwindow.h"
#include "ui_mainwindow.h"

#include "actioneditor.h"
#include "clientsettings.h"
#include "connectingdialog.h"
#include "devicemanagerui.h"
#include "dynamicuinode.h"
#include "frontendcore.h"
#include "loggerdialog.h"
#include "luaconsole.h"
#include "luavariables.h"
#include "searchdialog.h"
#include "zdltreeview.h"

#include "shared/eventmodel.h"
#include "shared/eventmodelevent.h"
#include "shared/metatypes.h"
#include "shared/nodes.h"
#include "shared/streamhelpers.h"

#include "aboutdialog.h"
#include "commonui/mirovel.h"
#include "desktop/findwindows.h"
#include "helpdialog.h"
#include "irbase/irdialog.h"
#include "settingsdialog.h"

#include "zandorlogging.h"
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QDebug>
#include <QDesktopServices>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QInputDialog>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMessageBox>
#include <QMimeData>
#include <QProcess>
#include <QStatusBar>
#include <QTabBar>
#include <QUuid>
#include <QVBoxLayout>

using namespace Nortavex;

namespace
{
const quint64 requestTimeout = 1000;
const quint64 schedulerDeviceId = 235;
const QString schedulerInterfaceId = QStringLiteral("a4259fc0-7d24-11e2-9e96-0800200c9a66");
const int saveTimeoutMs = 10000;
const QString clipboardFormat = QStringLiteral("application/zandor.copyAndPasteNodes");
const QString websiteAddress = QStringLiteral("https://www.nortavex.com/");
const QString forumsAddress = QStringLiteral("https://www.nortavex.com/forums/");
const QString dynamicButtonsFile = QStringLiteral("/ui/dynamicButtons/DynamicButtons.qml");
const QString tunelinkFile = QStringLiteral("/ui/mce/mce.qml");
} // namespace

MainWindow::MainWindow(Nortavex::ClientSettings& clientSettings, QString appDir, QString dataDir,
    QWidget* parent, const QString& hostName, const QString& userName, QStringList addresses,
    QString password, int port, bool secure, const QString& gui, bool inProcess)
    : QMainWindow(parent)
    , m_clientSettings(clientSettings)
    , m_settings(appDir, dataDir, hostName, userName, false, nullptr)
    , m_instanceId(QUuid::createUuid().toString())
    , m_core(std::make_unique<FrontEndCore>(
          clientSettings, m_settings, m_instanceId, hostName, userName, inProcess))
    , m_treeModel(&m_core->tree())
    , m_actionsModel(QStringLiteral(":/treeIcons/icons/wrench.png"))
    , m_conditionalsModel(QStringLiteral(":/treeIcons/icons/question_and_answer.png"))
    , m_userName(userName)
    , m_hostName(hostName)
    , m_addresses(addresses)
    , m_password(password)
    , m_port(port)
    , m_secure(secure)
    , m_gui(gui)
{
    // The icons live in a static library: register them before the first is loaded.
    Q_INIT_RESOURCE(zandor);
    m_trayActiveIcon = QIcon(QStringLiteral(":/formIcons/icons/TrayActive.ico"));
    m_trayEventIcon = QIcon(QStringLiteral(":/formIcons/icons/TrayEvent.ico"));
    m_eventOnPixmap = QPixmap(QStringLiteral(":/formIcons/icons/greenOn.png"));
    m_eventOffPixmap = QPixmap(QStringLiteral(":/formIcons/icons/greenOff.png"));
    m_saveTimer.setSingleShot(true);

    ui = new Ui::MainWindow;
    ui->setupUi(this);

    m_aboutDialog = new AboutDialog(m_settings, this);

    EventModel& events = m_core->eventModel();
    ui->eventTree->setModel(&events);
    // Rows of one height let the palette lay out a long list without measuring every row.
    ui->eventTree->setUniformRowHeights(true);
    m_eventsFullLabel = new QLabel(ui->page);
    m_eventsFullLabel->setObjectName(QStringLiteral("eventsFullLabel"));
    m_eventsFullLabel->setWordWrap(true);
    ui->verticalLayout_2->addWidget(m_eventsFullLabel);
    auto showFull = [this, &events] {
        m_eventsFullLabel->setText(
            tr("The list is full: it keeps the %1 kinds of event seen most recently, and older ones "
               "make room for new ones.")
                .arg(events.maxEvents()));
        m_eventsFullLabel->setVisible(events.isFull());
    };
    showFull();
    connect(&events, &EventModel::fullChanged, this, showFull);
    connect(&m_settings, &Nortavex::ISettings::changed, this, showFull);

    m_statusLabel = new QLabel(this);
    statusBar()->addPermanentWidget(m_statusLabel, 0);
    m_statusLabel->setText(tr("Connect..."));
    m_eventIndicator = new QLabel(this);
    statusBar()->addPermanentWidget(m_eventIndicator, 0);
    m_eventIndicator->setPixmap(m_eventOffPixmap);

    connect(&m_trayTimer, &QTimer::timeout, this, &MainWindow::onResetTrayIcon);

    m_core->hostStringList() << QString() << QStringLiteral("*");
    Nortavex::registerMetaTypes();

    ZandorConnection& connection = m_core->connection();
    CoreCommunications& coreChannel = m_core->coreChannel();
    ZDLCommunications& zdlChannel = m_core->zdlChannel();
    LuaCommunications& luaChannel = m_core->luaChannel();
    PluginManager& plugins = m_core->pluginManager();

    connect(&connection, &ZandorConnection::connectedToServer, this, &MainWindow::coreConnected);
    connect(&coreChannel, &CoreCommunications::eventSent, this,
        [this](int device, QString eventString, int, QStringList) { gatherEvent(device, eventString); });
    m_eventTimer.setSingleShot(true);
    m_eventTimer.setInterval(LoggerDialog::flushIntervalMs);
    connect(&m_eventTimer, &QTimer::timeout, this, [this] {
        if (!m_eventPending)
            return;
        m_eventPending = false;
        onEvent(m_lastEventDevice, m_lastEvent);
    });
    m_disconnectedPixmap = QPixmap(QStringLiteral(":/treeIcons/icons/sign_stop.png"));
    connect(&connection, &ZandorConnection::connectionLost, this, &MainWindow::onConnectionLost);
    connect(&coreChannel, &CoreCommunications::rowsSkipped, this, &MainWindow::onRowsSkipped);
    connect(&coreChannel, &CoreCommunications::rowsMissed, this, &MainWindow::onRowsMissed);
    connect(&coreChannel, &CoreCommunications::heartbeat, this, &MainWindow::heartBeat);
    connect(&zdlChannel, &ZDLCommunications::get, &m_treeModel, &ZDLTreeModel::zdlGet);
    connect(&zdlChannel, &ZDLCommunications::list, &m_treeModel, &ZDLTreeModel::zdlList);
    connect(&zdlChannel, &ZDLCommunications::unload, &m_treeModel, &ZDLTreeModel::zdlUnload);
    connect(&zdlChannel, &ZDLCommunications::update, &m_treeModel, &ZDLTreeModel::zdlUpdateNode);
    connect(&zdlChannel, &ZDLCommunications::save, &m_treeModel, &ZDLTreeModel::zdlSave);
    connect(&zdlChannel, &ZDLCommunications::newNode, &m_treeModel, &ZDLTreeModel::zdlNewNode);
    connect(&zdlChannel, &ZDLCommunications::moveNode, &m_treeModel, &ZDLTreeModel::zdlMoveNode);
    connect(&zdlChannel, &ZDLCommunications::removeNode, &m_treeModel, &ZDLTreeModel::zdlRemoveNode);
    connect(&zdlChannel, &ZDLCommunications::resetStates, &m_treeModel, &ZDLTreeModel::zdlResetNodes);
    // After the tree model: the rows exist by then.
    connect(&zdlChannel, &ZDLCommunications::get, this, &MainWindow::revealNewFile);
    connect(&zdlChannel, &ZDLCommunications::newNode, this, &MainWindow::revealAddedNode);
    connect(&m_settings, &Settings::updateSettings, &coreChannel, &CoreCommunications::setSettings);
    connect(&plugins, &PluginManager::deviceInitialized, this, &MainWindow::deviceInitialized);
    connect(&plugins, &PluginManager::deviceUninitialized, this, &MainWindow::deviceUninitialized);
    connect(&coreChannel, &CoreCommunications::settings, this, &MainWindow::onSettingsLoaded);
    connect(&plugins, &PluginManager::actionsChanged, this, &MainWindow::actionsChanged);
    connect(&m_treeModel, &ZDLTreeModel::requestZdl, this, &MainWindow::requestZdl);
    connect(&m_treeModel, &ZDLTreeModel::showNode, this, &MainWindow::onShowNode);
    connect(ui->zdlTree, &ZDLTreeView::currentIndexChanged, this, &MainWindow::zdlTreeCurrentIndexChanged);

    m_actionsModel.setHeader(tr("Available Actions"));
    m_conditionalsModel.setHeader(tr("Available Conditionals"));
    m_treeModel.setInstanceId(m_instanceId);

    ui->actionTree->setModel(&m_actionsModel);
    ui->conditionalTree->setModel(&m_conditionalsModel);
    ui->actionTree->setHeaderHidden(false);
    ui->conditionalTree->setHeaderHidden(false);

    statusBar()->showMessage(tr("Welcome to Zandor 6"), 50000);

    ui->zdlTree->setDragEnabled(true);
    ui->zdlTree->setAcceptDrops(true);
    ui->zdlTree->setDropIndicatorShown(true);
    ui->zdlTree->setModel(&m_treeModel);
    ui->zdlTree->setEditTriggers(QAbstractItemView::SelectedClicked | QAbstractItemView::EditKeyPressed);

    m_treePopup.addAction(ui->actionRun);
    m_treePopup.addAction(ui->actionEnabled);
    m_treePopup.addSeparator();
    m_treePopup.addAction(ui->actionRename);
    m_treePopup.addAction(ui->actionCopy);
    m_treePopup.addAction(ui->actionDuplicate);
    m_treePopup.addAction(ui->actionPaste);
    m_treePopup.addAction(ui->actionClose);
    m_treePopup.addAction(ui->actionDelete);
    m_treePopup.addSeparator();
    m_treePopup.addAction(ui->actionAdd_Event);
    m_treePopup.addAction(ui->actionAdd_Group);
    m_treePopup.addAction(ui->actionAdd_Macro);
    m_treePopup.addAction(ui->actionAdd_Macro_Event);

    connect(ui->zdlTree, &QWidget::customContextMenuRequested, this, &MainWindow::zdlTreeContextMenu);
    connect(&m_treeModel, &ZDLTreeModel::nodeDataChanged, this, &MainWindow::nodeDataChanged);
    connect(&m_treeModel, &ZDLTreeModel::nodeMoved, this, &MainWindow::nodeMoved);
    connect(&m_treeModel, &ZDLTreeModel::nodeAdded, this, &MainWindow::nodeAdded);
    connect(&m_treeModel, &ZDLTreeModel::newNodeAdded, this, &MainWindow::newNodeAdded);
    connect(&m_treePopup, &QMenu::aboutToShow, this, &MainWindow::showTreeViewPopup);

    m_trayMenu = new QMenu(this);
    m_trayMenu->addAction(ui->actionExit);
    m_trayIcon = new QSystemTrayIcon(this);
    m_trayIcon->setContextMenu(m_trayMenu);
    m_trayIcon->setIcon(m_trayActiveIcon);
    m_trayIcon->setToolTip(QStringLiteral("Zandor 6"));
    if (m_clientSettings.useTray())
        m_trayIcon->setVisible(true);
    connect(m_trayIcon, &QSystemTrayIcon::activated, this, &MainWindow::iconActivated);

    tabifyDockWidget(ui->variableInspector, ui->logger);
    tabifyDockWidget(ui->variableInspector, ui->luaConsole);
    tabifyDockWidget(ui->variableInspector, ui->actionEditor);

    auto* loggerLayout = new QVBoxLayout(ui->dockWidgetContents_4);
    auto* logger = new LoggerDialog(&plugins, ui->dockWidgetContents_4);
    m_loggerPanel = logger;
    connect(logger, &LoggerDialog::selectNode, this, &MainWindow::onSelectNode);
    logger->show();
    loggerLayout->setContentsMargins(0, 0, 0, 0);
    loggerLayout->addWidget(logger);

    auto* console = new LuaConsole(ui->dockWidgetContents_2);
    m_luaConsolePanel = console;
    console->show();
    auto* consoleLayout = new QVBoxLayout(ui->dockWidgetContents_2);
    consoleLayout->setContentsMargins(0, 0, 0, 0);
    consoleLayout->addWidget(console);

    // Gathered, so that a busy home costs the Log one update per batch.
    connect(&coreChannel, &CoreCommunications::logSent, logger, &LoggerDialog::gatherLog);
    connect(&coreChannel, &CoreCommunications::eventSent, logger, &LoggerDialog::gatherEvent);
    connect(&coreChannel, &CoreCommunications::nodeExecuted, logger, &LoggerDialog::gatherNodeExecuted);
    connect(&coreChannel, &CoreCommunications::frontEndTrigger, this, &MainWindow::onFrontEndTrigger);
    connect(&coreChannel, &CoreCommunications::frontEndAnnounce, this, &MainWindow::onFrontEndAnnounce);
    connect(&zdlChannel, &ZDLCommunications::save, this, &MainWindow::onSaved);
    connect(&luaChannel, &LuaCommunications::console, console, &LuaConsole::consolePrint);
    connect(console, &LuaConsole::triggerLua, &luaChannel, &LuaCommunications::runCode);

    auto* variables = new LuaVariables(ui->dockWidgetContents);
    m_luaVariablesPanel = variables;
    variables->show();
    auto* variablesLayout = new QVBoxLayout(ui->dockWidgetContents);
    variablesLayout->setContentsMargins(0, 0, 0, 0);
    variablesLayout->addWidget(variables);

    connect(variables, &LuaVariables::getVariables, this, qOverload<QString>(&MainWindow::getVariables));
    connect(&m_core->pluginChannel(), &PluginCommunications::devices, this, &MainWindow::onDeviceList);
    connect(&luaChannel, &LuaCommunications::luaVariables, variables, &LuaVariables::luaVariables);

    ui->stackedWidget->setCurrentIndex(0);

    m_connectingDialog = new ConnectingDialog(this);
    m_connectingDialog->setModal(true);
    m_connectingDialog->connectingStarted();
    connect(
        &connection, &ZandorConnection::connectedToServer, m_connectingDialog, &ConnectingDialog::connected);
    connect(&connection, &ZandorConnection::connectionFailed, m_connectingDialog,
        &ConnectingDialog::connectionFailed);
    connect(&connection, &ZandorConnection::connectionLost, m_connectingDialog,
        &ConnectingDialog::connectionLost);
    connect(
        this, &MainWindow::visibleChanged, m_connectingDialog, &ConnectingDialog::mainWindowVisibleChanged);
    connect(m_connectingDialog, &ConnectingDialog::exitZandor, this, &MainWindow::on_actionExit_triggered);

    QTimer::singleShot(100, this, &MainWindow::attemptToConnect);

    connect(&m_clientSettings, &ClientSettings::useTrayChanged, this,
        &MainWindow::useTrayIconShowSettingsChanged);
    connect(&m_core->tree(), &ZDLTree::unSavedChanged, this, &MainWindow::changedChanged);
    ui->actionSave_All->setEnabled(false);

    connect(&m_clientSettings, &ClientSettings::MVMRUChanged, this, &MainWindow::setupMVMRU);
    setupMVMRU();

    restoreGeometry(m_clientSettings.geometry());
    restoreState(m_clientSettings.state(), 0);

    auto* announceTimer = new QTimer(this);
    announceTimer->setInterval(60000);
    connect(announceTimer, &QTimer::timeout, this, &MainWindow::announce);
    announceTimer->start();

    connect(&m_saveTimer, &QTimer::timeout, this, &MainWindow::onSaveTimedOut);

    updateSchedulerAction();
    on_zdlTree_clicked(QModelIndex());
    ui->actionEditor->hide();

    const QString dynamicPath = m_settings.applicationDir() + dynamicButtonsFile;
    qCDebug(lcFrontEnd).noquote() << QStringLiteral("MainWindow::MainWindow / dynamic buttons file ")
            + dynamicPath;
    if (!QFile::exists(dynamicPath))
        ui->actionMirovel_Dynamic->setVisible(false);
    if (!QFile::exists(m_settings.applicationDir() + tunelinkFile))
        ui->actionMirovel_Tunelink->setVisible(false);
}

MainWindow::~MainWindow()
{
    // Everything that may hold a plug-in's widget or reach the host object goes first, while the
    // plug-ins and the host object still exist.
    delete m_helpDialog.data();
    delete m_deviceManagerWindow.data();
    delete m_settingsDialog.data();
    clearEditorDock();
    m_core->pluginManager().unloadPlugins();

    delete ui;
    ui = nullptr;
    qCDebug(lcFrontEnd) << "MainWindow::~MainWindow";

    // The panels and dialogs below the window reach the host object; it goes with the members,
    // before the base class would delete them.
    delete m_loggerPanel;
    delete m_luaConsolePanel;
    delete m_luaVariablesPanel;
    const QList<QDialog*> dialogs = findChildren<QDialog*>(QString(), Qt::FindDirectChildrenOnly);
    for (QDialog* dialog : dialogs) {
        if (dialog != m_connectingDialog)
            delete dialog;
    }
}

HelpDialog* MainWindow::helpDialog() const
{
    return static_cast<HelpDialog*>(m_helpDialog.data());
}

SettingsDialog* MainWindow::settingsDialog() const
{
    return static_cast<SettingsDialog*>(m_settingsDialog.data());
}

AboutDialog* MainWindow::aboutDialog() const
{
    return static_cast<AboutDialog*>(m_aboutDialog);
}

DeviceManagerUI* MainWindow::deviceManagerWindow() const
{
    return m_deviceManagerWindow.data();
}

// ---- shell ----------------------------------------------------------------------------------

void MainWindow::startInTray()
{
    m_clientSettings.setUseTray(true);
    m_clientSettings.save();
}

void MainWindow::raiseDock(QWidget* dock)
{
    if (!dock)
        return;
    if (!dock->isVisible())
        dock->show();
    const QString title = dock->windowTitle();
    const QList<QTabBar*> bars = findChildren<QTabBar*>();
    for (QTabBar* bar : bars) {
        for (int i = 0; i < bar->count(); ++i) {
            if (bar->tabText(i) == title) {
                bar->setCurrentIndex(i);
                return;
            }
        }
    }
}

void MainWindow::updateSchedulerAction()
{
    ui->actionScheduler->setVisible(!m_core->pluginManager().device(schedulerDeviceId, true).isNull());
}

void MainWindow::onResetTrayIcon()
{
    m_eventIndicator->setPixmap(m_eventOffPixmap);
    if (m_trayIcon)
        m_trayIcon->setIcon(m_trayActiveIcon);
}

void MainWindow::announce()
{
    m_core->coreChannel().announceRequest(m_hostName, m_userName);
}

void MainWindow::attemptToConnect()
{
    m_core->connection().connectToServer(m_secure, m_addresses, m_port, m_password);
}

void MainWindow::changedChanged(bool changed)
{
    ui->actionSave_All->setEnabled(changed);
}

void MainWindow::zdlTreeCurrentIndexChanged(QModelIndex current, QModelIndex previous)
{
    Q_UNUSED(previous)
    if (current.isValid())
        on_zdlTree_clicked(current);
}

void MainWindow::useTrayIconShowSettingsChanged()
{
    m_trayIcon->setVisible(m_clientSettings.useTray());
}

void MainWindow::showTreeViewPopup()
{
    const QModelIndex index = ui->zdlTree->currentIndex();
    const BaseNodePtr node = index.isValid() ? m_core->tree().lookup(index.internalPointer()) : BaseNodePtr();
    if (!node) {
        ui->actionEnabled->setVisible(false);
        ui->actionClose->setVisible(false);
        ui->actionDelete->setVisible(false);
        return;
    }
    ui->actionEnabled->setVisible(true);
    ui->actionEnabled->setChecked(node->enabled());
    const bool isFile = node->nodeType() == BaseNode::FileNodeType;
    ui->actionClose->setVisible(isFile);
    ui->actionDelete->setVisible(!isFile);
}

void MainWindow::zdlTreeContextMenu(QPoint pos)
{
    m_treePopup.exec(ui->zdlTree->mapToGlobal(pos));
}

void MainWindow::iconActivated(QSystemTrayIcon::ActivationReason reason)
{
    if (reason == QSystemTrayIcon::DoubleClick)
        show();
}

void MainWindow::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    emit visibleChanged(true);
}

void MainWindow::hideEvent(QHideEvent* event)
{
    QMainWindow::hideEvent(event);
    emit visibleChanged(false);
}

// ---- connection life cycle --------------------------------------------------------------------

void MainWindow::coreConnected()
{
    qCDebug(lcFrontEnd) << "MainWindow::coreConnected";
    ZandorConnection& connection = m_core->connection();
    qCDebug(lcFrontEnd).noquote() << QStringLiteral("MainWindow::coreConnected / connected to ")
            + connection.currentHostAddress();
    m_statusLabel->setText(connection.remoteFriendlyId() + QStringLiteral(" ") + connection.remoteVersion());
    if (m_connectionLost) {
        m_connectionLost = false;
        m_eventIndicator->setPixmap(m_eventOffPixmap);
        m_eventIndicator->setToolTip(QString());
        if (auto* logger = static_cast<LoggerDialog*>(m_loggerPanel))
            logger->logSlot(
                0, QStringLiteral("Zandor"), tr("Connected to the back end again."), QString(), 0);
    }
    QTimer::singleShot(1000, &m_core->coreChannel(), &CoreCommunications::getRegisteredEvents);
    m_core->zdlChannel().listRequest(requestTimeout);
    getVariables(QString());
    qCDebug(lcFrontEnd) << "MainWindow::coreConnected / getting settings...";
    m_core->coreChannel().settingsRequest();
    m_core->coreChannel().announceRequest(m_hostName, m_userName);
    qCDebug(lcFrontEnd) << "MainWindow::coreConnected / preload kv...";
    if (m_core->kvClient())
        m_core->kvClient()->preload(QStringLiteral("*"));
    if (!m_gui.isEmpty())
        loadMVMRU(QUrl::fromLocalFile(m_gui), true);
    updateSchedulerAction();
}

void MainWindow::onSettingsLoaded(QVariantMap map)
{
    m_settings.deserialize(map);
    if (m_firstSettings) {
        m_core->pluginManager().loadPlugins(true);
        m_core->pluginManager().loadLastDevices();
        m_firstSettings = false;
    }
}

void MainWindow::onEvent(int device, QString eventString)
{
    if (m_trayIcon) {
        m_trayIcon->setIcon(m_trayEventIcon);
        m_trayTimer.start(100);
    }
    m_eventIndicator->setPixmap(m_eventOnPixmap);
    statusBar()->showMessage(eventString + QStringLiteral(" ") + QString::number(device), 2000);
}

void MainWindow::gatherEvent(int device, QString eventString)
{
    m_lastEventDevice = device;
    m_lastEvent = eventString;
    m_eventPending = true;
    if (!m_eventTimer.isActive())
        m_eventTimer.start();
}

void MainWindow::onConnectionLost()
{
    const QString reason = m_core->connection().lossReason();
    qCDebug(lcFrontEnd).noquote() << QStringLiteral("MainWindow::onConnectionLost / ") + reason;
    m_connectionLost = true;
    m_eventTimer.stop();
    m_eventPending = false;
    m_trayTimer.stop();
    m_eventIndicator->setPixmap(m_disconnectedPixmap);
    m_eventIndicator->setToolTip(tr("Not connected to the back end"));
    m_statusLabel->setText(tr("Connection lost, reconnecting..."));
    if (auto* logger = static_cast<LoggerDialog*>(m_loggerPanel))
        logger->logSlot(2, QStringLiteral("Zandor"),
            tr("The connection to the back end was lost (%1). Reconnecting...").arg(reason), QString(), 0);
}

void MainWindow::onRowsSkipped(qint64 count)
{
    if (auto* logger = static_cast<LoggerDialog*>(m_loggerPanel))
        logger->logSlot(1, QStringLiteral("Zandor"),
            tr("%1 rows skipped: this window fell behind the back end.").arg(count), QString(), 0);
}

void MainWindow::onRowsMissed(qint64 count, QString reason)
{
    auto* logger = static_cast<LoggerDialog*>(m_loggerPanel);
    if (!logger)
        return;
    const QString text = reason.isEmpty()
        ? tr("%1 rows were missed while the connection was closed.").arg(count)
        : tr("%1 rows were missed while the connection was closed. The back end had closed it: %2")
              .arg(count)
              .arg(reason);
    logger->logSlot(1, QStringLiteral("Zandor"), text, QString(), 0);
}

void MainWindow::heartBeat() { }

void MainWindow::onDeviceList(QList<PluginDevicePtr> list)
{
    Q_UNUSED(list)
}

void MainWindow::onFrontEndAnnounce(QString hostname, QString username)
{
    const QString entry = FindWindows::sessionName(hostname, username);
    QStringList& list = m_core->hostStringList();
    if (!list.contains(entry, Qt::CaseSensitive))
        list.append(entry);
}

void MainWindow::onFrontEndTrigger(
    QString fileId, qulonglong nodeId, Nortavex::EventPtr event, QString session, QByteArray payload)
{
    const BaseNodePtr node = m_core->tree().find(fileId, nodeId);
    if (!node || node->nodeType() != BaseNode::CommandNodeType)
        return;
    m_core->pluginManager().frontEndTriggerCommand(node.staticCast<CommandNode>(), event, session, payload);
}

void MainWindow::getVariables(QString parent)
{
    if (!m_core->luaChannel().variablesRequest(parent, requestTimeout))
        qCDebug(lcFrontEnd) << "MainWindow::coreStarted / could not send LUA VARIABLES message.";
}

void MainWindow::getVariables()
{
    getVariables(QString());
}

void MainWindow::deviceInitialized(qulonglong deviceId)
{
    Q_UNUSED(deviceId)
    updateSchedulerAction();
}

void MainWindow::deviceUninitialized(qulonglong deviceId)
{
    Q_UNUSED(deviceId)
    updateSchedulerAction();
}

void MainWindow::on_actionScheduler_triggered()
{
    const QSharedPointer<IZandorDevice> device = m_core->pluginManager().device(schedulerDeviceId, true);
    if (!device) {
        qCDebug(lcFrontEnd) << "MainWindow::on_actionScheduler_triggered / scheduler not loaded";
        return;
    }
    auto* widget = static_cast<QWidget*>(device->queryInterface(schedulerInterfaceId, this));
    if (!widget) {
        qCDebug(lcFrontEnd) << "MainWindow::on_actionScheduler_triggered / could not query scheduler.";
        return;
    }
    widget->show();
}

void MainWindow::on_actionScript_Reset_triggered()
{
    if (!m_core->luaChannel().resetRequest(requestTimeout))
        qCDebug(lcFrontEnd) << "MainWindow::coreStarted / could not send LUA_RESET message.";
}

void MainWindow::on_actionClose_triggered()
{
    const QModelIndex index = m_treeModel.fileIndex(ui->zdlTree->currentIndex());
    if (!index.isValid())
        return;
    const BaseNodePtr node = m_treeModel.getNode(index);
    if (!node || node->nodeType() != BaseNode::FileNodeType)
        return;
    if (!m_core->zdlChannel().unloadRequest(node->fileId(), requestTimeout))
        qCDebug(lcFrontEnd) << "MainWindow::on_actionClose_triggered / could not send close message";
}

void MainWindow::on_actionSave_All_triggered()
{
    if (!m_core->zdlChannel().saveRequest(QString(), requestTimeout))
        qCDebug(lcFrontEnd) << "MainWindow::on_actionSave_All_triggered / could not save.";
}

void MainWindow::onSaved(QString fileId, bool success)
{
    Q_UNUSED(fileId)
    if (!m_closeAfterSave)
        return;
    // Several files answer one by one: a successful answer while others are still unsaved waits
    // for the rest (or for the time-out) instead of asking again in between.
    if (success && m_core->tree().unSaved())
        return;
    // Cleared first: the close below may ask again and start a new wait.
    m_closeAfterSave = false;
    m_saveTimer.stop();
    close();
}

void MainWindow::onSaveTimedOut()
{
    if (!m_closeAfterSave)
        return;
    m_closeAfterSave = false;
    close();
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    // A close while the question is open (a time-out, a second Exit) does not stack a second box.
    if (m_asking) {
        event->ignore();
        return;
    }
    m_saveTimer.stop();

    QElapsedTimer elapsed;
    elapsed.start();
    QList<QObject*> asked;
    while (elapsed.elapsed() < 4000) {
        const QList<Nortavex::Mirovel*> panels = findChildren<Nortavex::Mirovel*>();
        if (panels.isEmpty())
            break;
        for (Nortavex::Mirovel* panel : panels) {
            if (asked.contains(panel))
                continue;
            QMetaObject::invokeMethod(panel, "close", Qt::QueuedConnection);
            asked.append(panel);
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 500);
    }

    m_clientSettings.setGeometry(saveGeometry());
    if (!m_dockStateReset)
        m_clientSettings.setState(saveState(0));
    if (m_helpDialog) {
        m_helpDialog->deleteLater();
        m_helpDialog = nullptr;
    }
    m_clientSettings.save();

    if (!m_exitRequested && m_clientSettings.useTray()) {
        qCDebug(lcFrontEnd) << "MainWindow::closeEvent" << m_exitRequested;
        hide();
        event->ignore();
        if (m_deviceManagerWindow)
            m_deviceManagerWindow->hide();
        if (m_settingsDialog)
            m_settingsDialog->hide();
        if (m_aboutDialog)
            m_aboutDialog->hide();
        return;
    }

    if (!ui->actionSave_All->isEnabled()) {
        event->accept();
        return;
    }

    m_asking = true;
    const QMessageBox::StandardButton answer
        = QMessageBox::warning(this, tr("Zandor 6"), tr("Save changes before exiting?"),
            QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, QMessageBox::NoButton);
    m_asking = false;
    if (answer == QMessageBox::Save) {
        m_closeAfterSave = true;
        m_saveTimer.start(saveTimeoutMs);
        event->ignore();
        on_actionSave_All_triggered();
    } else if (answer == QMessageBox::Discard) {
        event->accept();
    } else {
        event->ignore();
    }
}

void MainWindow::createHelpDialog()
{
    if (m_helpDialog)
        return;
    auto* help = new HelpDialog(this);
    m_helpDialog = help;
    connect(this, &MainWindow::showHelp, help, &HelpDialog::showIdentifier);
}

void MainWindow::onShowHelp(QString id)
{
    createHelpDialog();
    m_helpDialog->raise();
    helpDialog()->showIdentifier(id);
}

void MainWindow::on_actionAbout_triggered()
{
    if (m_aboutDialog)
        m_aboutDialog->show();
}

void MainWindow::onActionClose()
{
    if (ui)
        ui->actionEditor->hide();
}

// ---- node-tree synchronisation ------------------------------------------------------------------

void MainWindow::requestZdl(QString fileId)
{
    if (!m_core->zdlChannel().getRequest(fileId, requestTimeout))
        qCDebug(lcFrontEnd) << "MainWindow::requestZdl / could not request ZDL from core";
}

void MainWindow::nodeDataChanged(void* data)
{
    const BaseNodePtr node = m_treeModel.getNode(data);
    if (!node) {
        qCCritical(lcFrontEnd) << "MainWindow::nodeDataChanged / could not find node data.";
        return;
    }
    if (!m_core->zdlChannel().updateNodeRequest(
            node, m_instanceId, ZDLTree::getFileId(node), node->id(), requestTimeout))
        qCDebug(lcFrontEnd) << "MainWindow::nodeDataChanged / could not send.";
}

void MainWindow::nodeMoved(BaseNodePtr refNode, BaseNodePtr source, ZDLTree::AttachMode mode)
{
    m_core->zdlChannel().moveNodeRequest(mode, refNode, source, m_instanceId, requestTimeout);
}

void MainWindow::nodeAdded(BaseNodePtr refNode, BaseNodePtr source, ZDLTree::AttachMode mode)
{
    m_core->zdlChannel().newNodeRequest(mode, refNode, source, m_instanceId, requestTimeout);
}

void MainWindow::newNodeAdded(BaseNodePtr refNode, BaseNodePtr source, ZDLTree::AttachMode mode)
{
    if (source && source->nodeType() == BaseNode::CommandNodeType) {
        const CommandNodePtr command = source.dynamicCast<CommandNode>();
        if (command)
            m_core->pluginManager().initAction(quint64(command->actionType()),
                quint64(command->actionSubType()), command->action(), command->target());
    }
    m_core->zdlChannel().newNodeRequest(mode, refNode, source, m_instanceId, requestTimeout);
}

void MainWindow::triggerNode(QString fileId, quint64 nodeId)
{
    if (!m_core->coreChannel().triggerNodeRequest(fileId, nodeId, requestTimeout))
        qCDebug(lcFrontEnd) << "MainWindow::on_actionRun_triggered / could not send command.";
}

void MainWindow::on_actionRun_triggered()
{
    const QModelIndex index = ui->zdlTree->currentIndex();
    if (!index.isValid())
        return;
    const BaseNodePtr node = m_treeModel.getNode(index);
    if (!node)
        return;
    const int kind = node->nodeType();
    if (kind == BaseNode::CommandNodeType || kind == BaseNode::MacroCommandNodeType)
        triggerNode(ZDLTree::getFileId(node), node->id());
    else
        qCDebug(lcFrontEnd) << "Incorrect node type" << kind;
}

void MainWindow::revealNewFile(QString fileId, BaseNodePtr fileRoot)
{
    Q_UNUSED(fileRoot)
    if (!m_newFileIds.removeOne(fileId))
        return;
    const QModelIndex index = m_treeModel.indexForNode(m_core->tree().file(fileId));
    if (!index.isValid())
        return;
    ui->zdlTree->expand(index);
    ui->zdlTree->scrollTo(index);
}

void MainWindow::revealAddedNode(
    BaseNodePtr node, QString sender, QString refFileId, quint64 refId, ZDLTree::AttachMode mode, bool ok)
{
    Q_UNUSED(refFileId)
    Q_UNUSED(refId)
    Q_UNUSED(mode)
    if (!ok || !node || sender != m_instanceId)
        return;
    const QModelIndex index = m_treeModel.indexForNode(node);
    if (!index.isValid())
        return;
    for (QModelIndex above = index.parent(); above.isValid(); above = above.parent())
        ui->zdlTree->expand(above);
    ui->zdlTree->scrollTo(index);
}

void MainWindow::onSelectNode(QString fileId, qulonglong nodeId)
{
    const BaseNodePtr node = m_treeModel.findNode(fileId, nodeId);
    if (!node) {
        qCDebug(lcFrontEnd) << "MainWindow::onSelectNode / cannot find node (A) " << fileId << nodeId;
        return;
    }
    const QModelIndex index = m_treeModel.findModelIndexForNode(QModelIndex(), node.data());
    if (!index.isValid()) {
        qCDebug(lcFrontEnd) << "MainWindow::onSelectNode / cannot find node (B) " << fileId << nodeId;
        return;
    }
    ui->zdlTree->scrollTo(index, QAbstractItemView::EnsureVisible);
    QItemSelectionModel* selection = ui->zdlTree->selectionModel();
    selection->clearSelection();
    selection->select(index, QItemSelectionModel::Select | QItemSelectionModel::Current);
}

void MainWindow::onShowNode(QModelIndex index)
{
    ui->zdlTree->scrollTo(index, QAbstractItemView::EnsureVisible);
    ui->zdlTree->setCurrentIndex(index);
    emit ui->zdlTree->doubleClicked(index);
}

// ---- panel launcher -----------------------------------------------------------------------------

void MainWindow::loadMVMRU(QUrl u, bool storeInMRU)
{
    const QString host = m_core->connection().currentHostAddress();
    if (host.isEmpty()) {
        QMessageBox::warning(
            this, tr("Could not connect Mirovel"), tr("Sorry we could not connect Mirovel"), QMessageBox::Ok);
        return;
    }
    QStringList arguments;
    arguments << QStringLiteral("--password=%1").arg(m_settings.comPassword())
              << QStringLiteral("--host=%1").arg(host) << QStringLiteral("--port=%1").arg(m_port);
    if (m_secure)
        arguments << QStringLiteral("--secure");
    arguments << QStringLiteral("--gui=%1").arg(u.toString());
    const QString program = QDir(m_settings.applicationDir()).filePath(QStringLiteral("mirovel"));

    QStringList shown = arguments;
    shown[0] = QStringLiteral("--password=");
    qCDebug(lcFrontEnd) << "params" << shown;
    QProcess::startDetached(program, arguments);
    if (storeInMRU)
        m_clientSettings.addMVMRU(u);
}

void MainWindow::loadMVMRU(QUrl u)
{
    loadMVMRU(u, true);
}

void MainWindow::setupMVMRU()
{
    const QList<QUrl> addresses = m_clientSettings.MVMRU();
    auto* menu = ui->menuBar->findChild<QMenu*>(QStringLiteral("menuView"));
    if (!menu) {
        qCDebug(lcFrontEnd) << "Could not find menu";
        return;
    }
    for (QAction* action : qAsConst(m_mvmruActions)) {
        menu->removeAction(action);
        action->deleteLater();
    }
    m_mvmruActions.clear();
    if (!addresses.isEmpty()) {
        auto* separator = new QAction(this);
        separator->setSeparator(true);
        m_mvmruActions.append(separator);
    }
    for (const QUrl& address : addresses) {
        auto* action = new QAction(this);
        QString text = address.path(QUrl::FullyDecoded).split(QLatin1Char('/')).last();
        if (text.isEmpty())
            text = address.toString();
        action->setText(text);
        action->setData(address);
        action->setIcon(QIcon(QStringLiteral(":/toolBar/icons/MV_LOGO_ONLY_32x32.png")));
        connect(action, &QAction::triggered, this, &MainWindow::clickMVMRU);
        m_mvmruActions.append(action);
    }
    menu->addActions(m_mvmruActions);
}

void MainWindow::clickMVMRU()
{
    auto* action = qobject_cast<QAction*>(sender());
    if (!action) {
        qCDebug(lcFrontEnd) << "Sender was not a QAction";
        return;
    }
    const QUrl address = action->data().toUrl();
    if (QGuiApplication::keyboardModifiers().testFlag(Qt::ControlModifier)) {
        m_clientSettings.removeMVMRU(address);
        setupMVMRU();
        return;
    }
    loadMVMRU(address, true);
}

void MainWindow::mirovelError(QUrl source, QStringList errors)
{
    for (const QString& error : qAsConst(errors))
        m_core->log(IZandor6::Error, source.toString(), error, BaseNodePtr());
}

// ---- palettes and the editor dock ---------------------------------------------------------------

void MainWindow::actionsChanged(ZandorActionList actions)
{
    m_actionsModel.clear();
    m_conditionalsModel.clear();
    for (const QSharedPointer<IZandorAction>& action : qAsConst(actions)) {
        if (!action)
            continue;
        auto* node = new DynamicUINode(nullptr);
        // Actions may leave the kind unset: start from one that no palette takes.
        int nodeType = 0;
        node->setFullName(action->name(&nodeType));
        node->setActionType(action->actionType());
        node->setActionSubType(action->actionSubType());
        node->setNodeType(nodeType);
        if (nodeType == BaseNode::CommandNodeType) {
            if (!m_actionsModel.addNode(node))
                node->deleteLater();
        } else if (nodeType == BaseNode::ConditionalNodeType) {
            if (!m_conditionalsModel.addNode(node))
                node->deleteLater();
        } else {
            qCDebug(lcFrontEnd) << "MainWindow::actionsChanged / invalid node type.";
            node->deleteLater();
        }
    }
}

void MainWindow::on_actionButton_clicked()
{
    ui->stackedWidget->setCurrentIndex(0);
}

void MainWindow::on_conditionalButton_clicked()
{
    ui->stackedWidget->setCurrentIndex(1);
}

void MainWindow::on_eventsButton_clicked()
{
    ui->stackedWidget->setCurrentIndex(2);
}

DynamicUINode* MainWindow::paletteEntry(const QModelIndex& index, const char* method) const
{
    if (!index.isValid())
        return nullptr;
    auto* entry = static_cast<DynamicUINode*>(index.internalPointer());
    if (!entry) {
        qCDebug(lcFrontEnd) << (QByteArray(method) + " / clicked 0 node.").constData();
        return nullptr;
    }
    // A folder only groups entries; it adds nothing.
    if (entry->folder())
        return nullptr;
    return entry;
}

BaseNodePtr MainWindow::dropTarget(const char* method, const QString& hint)
{
    const BaseNodePtr target = m_treeModel.getNode(ui->zdlTree->currentIndex());
    if (!target) {
        qCDebug(lcFrontEnd) << (QByteArray(method) + " / No target node!").constData();
        QMessageBox::warning(this, tr("No target node selected"), hint, QMessageBox::Ok);
    }
    return target;
}

template <typename Node> QSharedPointer<Node> MainWindow::nodeFromEntry(const DynamicUINode& entry)
{
    auto node = QSharedPointer<Node>::create();
    node->setName(entry.name());
    node->setActionType(qint64(entry.actionType()));
    node->setActionSubType(qint64(entry.actionSubType()));
    m_core->pluginManager().initAction(quint64(qint64(entry.actionType())),
        quint64(qint64(entry.actionSubType())), node->action(), node->target());
    return node;
}

void MainWindow::on_actionTree_doubleClicked(QModelIndex index)
{
    const DynamicUINode* entry = paletteEntry(index, "MainWindow::on_actionTree_doubleClicked");
    if (!entry)
        return;
    BaseNodePtr target = dropTarget("MainWindow::on_actionTree_doubleClicked",
        tr("To add this action to the tree, you must first select the parent or sibling node so Zandor "
           "knows where to add it."));
    if (!target)
        return;
    ZDLTree::AttachMode mode = ZDLTree::Into;
    for (;;) {
        if (!target) {
            QMessageBox::warning(this, tr("Invalid target node selected"),
                tr("To add this action to the tree, you must first select a valid parent or sibling node. "
                   "Valid choices are: Group, Macro or Command nodes"),
                QMessageBox::Ok);
            return;
        }
        if (ZDLTree::allowed(mode, target, BaseNode::CommandNodeType))
            break;
        target = target->parent();
    }

    const QList<ActionEditor*> editors = ui->dockWidgetContents_3->findChildren<ActionEditor*>();
    if (!editors.isEmpty() && editors.first()->canApply()) {
        const QMessageBox::StandardButton answer = QMessageBox::warning(this, tr("Warning"),
            tr("Apply changes to the action? If you don't apply the changes they will be lost."),
            QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        if (answer == QMessageBox::Yes)
            editors.first()->apply();
        else if (answer != QMessageBox::No)
            return;
    }

    const auto command = nodeFromEntry<CommandNode>(*entry);
    m_core->zdlChannel().newNodeRequest(mode, target, command, m_instanceId, requestTimeout);
}

void MainWindow::on_conditionalTree_doubleClicked(QModelIndex index)
{
    const DynamicUINode* entry = paletteEntry(index, "MainWindow::on_conditionalTree_doubleClicked");
    if (!entry)
        return;
    const BaseNodePtr target = dropTarget("MainWindow::on_conditionalTree_doubleClicked",
        tr("To add this action to the tree, you must first select the parent or sibling node so Zandor "
           "knows where to add it."));
    if (!target)
        return;
    ZDLTree::AttachMode mode = ZDLTree::Into;
    if (!ZDLTree::allowed(mode, target, BaseNode::ConditionalNodeType)) {
        QMessageBox::warning(this, tr("Invalid target node selected"),
            tr("To add this action to the tree, you must first select a valid parent or sibling node. Valid "
               "nodes include Groups, Files, Macros and Commands."),
            QMessageBox::Ok);
        return;
    }
    const auto condition = nodeFromEntry<ConditionalNode>(*entry);
    qCDebug(lcFrontEnd).noquote() << QStringLiteral(
                                         "MainWindow::on_conditionalTree_doubleClicked / target node = ")
            + target->name();
    m_core->zdlChannel().newNodeRequest(mode, target, condition, m_instanceId, requestTimeout);
}

void MainWindow::on_eventTree_doubleClicked(QModelIndex index)
{
    if (!index.isValid())
        return;
    auto* event = qobject_cast<EventModelEvent*>(static_cast<QObject*>(index.internalPointer()));
    if (!event) {
        qCDebug(lcFrontEnd) << "MainWindow::on_eventTree_doubleClicked / clicked 0 node.";
        return;
    }
    const BaseNodePtr target = dropTarget("MainWindow::on_eventTree_doubleClicked",
        tr("To add this event to the tree, you must first select the parent or sibling node so Zandor "
           "knows where to add it."));
    if (!target)
        return;
    ZDLTree::AttachMode mode = ZDLTree::Into;
    if (!ZDLTree::allowed(mode, target, BaseNode::EventNodeType)) {
        QMessageBox::warning(this, tr("Invalid target node selected"),
            tr("To add this event to the tree, you must first select a valid parent or sibling node. Valid "
               "nodes include Actions, Macros, Macro Events or Events."),
            QMessageBox::Ok);
        return;
    }
    auto node = QSharedPointer<EventNode>::create();
    node->setName(event->eventString());
    node->setDevice(qint64(event->device()));
    node->setEventString(event->eventString());
    node->setKeyMod(event->modifier());
    m_core->zdlChannel().newNodeRequest(mode, target, node, m_instanceId, requestTimeout);
}

void MainWindow::clearEditorDock()
{
    if (!ui)
        return;
    QWidget* contents = ui->dockWidgetContents_3;
    const QObjectList children = contents->children();
    for (QObject* child : children) {
        // A layout deletes nothing of the widget's; the widgets go one by one.
        if (child->isWidgetType())
            delete child;
    }
    delete contents->layout();
}

void MainWindow::on_zdlTree_doubleClicked(QModelIndex index)
{
    if (!index.isValid())
        return;
    const BaseNodePtr node = m_core->tree().lookup(index.internalPointer());
    if (!node)
        return;
    const int kind = node->nodeType();
    if (kind < BaseNode::FileNodeType || kind > BaseNode::ConditionalNodeType
        || kind == BaseNode::MacroEventNodeType)
        return;

    clearEditorDock();
    QWidget* contents = ui->dockWidgetContents_3;
    auto* layout = new QVBoxLayout(contents);
    auto* editor = new ActionEditor(&m_core->pluginManager(), node, contents);
    layout->addWidget(editor);
    editor->show();
    layout->setContentsMargins(0, 0, 0, 0);

    connect(editor, &QObject::destroyed, this, &MainWindow::onActionClose);
    connect(editor, &ActionEditor::nameChanged, ui->actionEditor, &QWidget::setWindowTitle);
    connect(editor, &ActionEditor::triggerNode, this, &MainWindow::triggerNode);
    connect(&m_core->zdlChannel(), &ZDLCommunications::removeNode, editor, &ActionEditor::onRemoved);

    ui->actionEditor->setWindowTitle(editor->windowTitle());
    raiseDock(ui->actionEditor);
}

// ---- tree editing commands ----------------------------------------------------------------------

void MainWindow::addNode(BaseNodePtr node, int kind)
{
    const QModelIndex index = ui->zdlTree->currentIndex();
    if (!index.isValid())
        return;
    const BaseNodePtr reference = m_treeModel.getNode(index);
    ZDLTree::AttachMode mode = ZDLTree::Into;
    if (!ZDLTree::allowed(mode, reference, kind))
        return;
    m_core->zdlChannel().newNodeRequest(mode, reference, node, m_instanceId, requestTimeout);
}

void MainWindow::on_actionAdd_Group_triggered()
{
    auto node = QSharedPointer<GroupNode>::create();
    node->setName(tr("New Group"));
    addNode(node, BaseNode::GroupNodeType);
}

void MainWindow::on_actionAdd_Event_triggered()
{
    auto node = QSharedPointer<EventNode>::create();
    node->setName(tr("New Event"));
    addNode(node, BaseNode::EventNodeType);
}

void MainWindow::on_actionAdd_Macro_triggered()
{
    auto node = QSharedPointer<MacroCommandNode>::create();
    node->setName(tr("New Macro"));
    addNode(node, BaseNode::MacroCommandNodeType);
}

void MainWindow::on_actionAdd_Macro_Event_triggered()
{
    auto node = QSharedPointer<MacroEventNode>::create();
    node->setName(tr("New Macro Event"));
    addNode(node, BaseNode::MacroEventNodeType);
}

void MainWindow::on_actionNew_triggered()
{
    auto file = QSharedPointer<FileNode>::create();
    file->setName(tr("New File"));
    file->setFileId(QUuid::createUuid().toString());
    auto group = QSharedPointer<GroupNode>::create();
    group->setName(tr("New Group"));
    group->setId(1);
    BaseNode::addChild(file, group);
    if (!m_core->zdlChannel().loadRequest(file, requestTimeout)) {
        qCDebug(lcFrontEnd) << "MainWindow::on_actionNew_triggered / could not send ZDL LOAD message";
        return;
    }
    m_newFileIds.append(file->fileId());
}

QList<BaseNodePtr> MainWindow::selectedNodes(QList<QModelIndex>* rows) const
{
    QList<BaseNodePtr> nodes;
    const QModelIndexList selected = ui->zdlTree->selectionModel()->selectedRows(0);
    for (const QModelIndex& index : selected) {
        if (!index.isValid())
            continue;
        const BaseNodePtr node = m_treeModel.getNode(index);
        if (!node)
            continue;
        nodes.append(node);
        if (rows)
            rows->append(index);
    }
    return nodes;
}

void MainWindow::on_actionCopy_triggered()
{
    QByteArray bytes;
    {
        auto stream = makeStream(bytes, QIODevice::WriteOnly);
        const QList<BaseNodePtr> nodes = selectedNodes();
        for (const BaseNodePtr& node : nodes)
            ZDLTree::serialize(*stream, node, true);
    }
    auto* mime = new QMimeData;
    mime->setData(clipboardFormat, bytes);
    QApplication::clipboard()->setMimeData(mime, QClipboard::Clipboard);
}

QList<BaseNodePtr> MainWindow::readNodeRecords(const QByteArray& bytes, int maxRecords)
{
    QList<BaseNodePtr> nodes;
    QByteArray copy = bytes;
    auto stream = makeStream(copy, QIODevice::ReadOnly);
    // Any program can put bytes under the format: stop at the first broken record, and never
    // loop on a record that reads nothing.
    while (!stream->atEnd() && stream->status() == QDataStream::Ok && nodes.size() < maxRecords) {
        const qint64 before = stream->device()->pos();
        const BaseNodePtr node = ZDLTree::deserialize(*stream);
        if (!node || stream->status() != QDataStream::Ok || stream->device()->pos() <= before)
            break;
        nodes.append(node);
    }
    return nodes;
}

void MainWindow::on_actionPaste_triggered()
{
    const QModelIndex index = ui->zdlTree->currentIndex();
    if (!index.isValid())
        return;
    const BaseNodePtr reference = m_treeModel.getNode(index);
    const QMimeData* mime = QApplication::clipboard()->mimeData(QClipboard::Clipboard);
    if (!mime || !mime->hasFormat(clipboardFormat))
        return;
    const QByteArray bytes = mime->data(clipboardFormat);
    if (bytes.isEmpty())
        return;
    const QList<BaseNodePtr> nodes = readNodeRecords(bytes, maxPastedRecords);
    for (const BaseNodePtr& node : nodes)
        m_core->zdlChannel().newNodeRequest(ZDLTree::Into, reference, node, m_instanceId, requestTimeout);
}

void MainWindow::on_actionDuplicate_triggered()
{
    const QList<BaseNodePtr> nodes = selectedNodes();
    for (const BaseNodePtr& node : nodes)
        m_core->zdlChannel().newNodeRequest(ZDLTree::After, node, node, m_instanceId, requestTimeout);
}

void MainWindow::on_actionDelete_triggered()
{
    const QList<BaseNodePtr> nodes = selectedNodes();
    for (const BaseNodePtr& node : nodes) {
        if (node->nodeType() == BaseNode::FileNodeType) {
            // Each selected file is closed by its own id, not the file of the current row.
            if (!m_core->zdlChannel().unloadRequest(node->fileId(), requestTimeout))
                qCDebug(lcFrontEnd) << "MainWindow::on_actionDelete_triggered / could not send close message";
            continue;
        }
        if (!m_core->zdlChannel().removeNodeRequest(node, m_instanceId, requestTimeout))
            qCDebug(lcFrontEnd) << "MainWindow::on_actionDelete_triggered / delete failed.";
    }
}

void MainWindow::on_actionEnabled_triggered()
{
    const QList<BaseNodePtr> nodes = selectedNodes();
    for (const BaseNodePtr& node : nodes) {
        node->setEnabled(!node->enabled());
        ui->actionEnabled->setChecked(node->enabled());
    }
}

void MainWindow::on_actionRename_triggered()
{
    const QModelIndex index = ui->zdlTree->currentIndex();
    if (index.isValid())
        ui->zdlTree->edit(index);
}

void MainWindow::on_actionExport_triggered()
{
    const QModelIndex index = m_treeModel.fileIndex(ui->zdlTree->currentIndex());
    if (!index.isValid()) {
        QMessageBox::warning(this, tr("Nothing selected."),
            tr("Please select a node of the ZDL file to export."), QMessageBox::Ok);
        return;
    }
    const BaseNodePtr node = m_treeModel.getNode(index);
    if (!node)
        return;
    const QSharedPointer<FileNode> file = node.dynamicCast<FileNode>();
    QString start = file ? file->filename() : QString();
    if (start.isEmpty())
        start = QDir::currentPath();
    const QString fileName = QFileDialog::getSaveFileName(
        this, tr("Export Zandor File"), start, tr("Zandor Files (*.zdl);;All Files (*.*)"));
    if (fileName.isEmpty())
        return;
    if (!m_treeModel.save(fileName, node))
        QMessageBox::warning(this, tr("Could not save new file"),
            tr("Zandor could not save the new file. Please resave under a different name ASAP."));
}

void MainWindow::on_actionImport_triggered()
{
    const QString fileName = QFileDialog::getOpenFileName(
        this, tr("Pick Zandor ZDL file"), QDir::currentPath(), tr("Zandor Files (*.zdl);;All Files (*.*)"));
    if (fileName.isEmpty())
        return;
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        QMessageBox::warning(this, tr("Could not open file"), tr("Zandor could not open %1.").arg(fileName));
        return;
    }
    ZDLTree tree;
    const BaseNodePtr root = tree.open(file, fileName);
    if (!root || root->nodeType() != BaseNode::FileNodeType) {
        QMessageBox::warning(
            this, tr("Could not open ZDL file"), tr("This ZDL file is malformed. Zandor cannot import it."));
        return;
    }
    if (!m_core->zdlChannel().loadRequest(root.staticCast<FileNode>(), requestTimeout))
        qCDebug(lcFrontEnd) << "MainWindow::on_actionImport_triggered / could not send ZDL LOAD message";
}

void MainWindow::on_zdlTree_clicked(QModelIndex index)
{
    if (!index.isValid()) {
        ui->actionAdd_Group->setEnabled(false);
        ui->actionAdd_Event->setEnabled(false);
        ui->actionAdd_Macro->setEnabled(false);
        ui->actionAdd_Macro_Event->setEnabled(false);
        ui->actionRun->setEnabled(false);
        ui->actionRename->setEnabled(false);
        return;
    }
    ui->actionRename->setEnabled(true);
    const BaseNodePtr node = m_core->tree().lookup(index.internalPointer());
    if (!node) {
        ui->actionCopy->setEnabled(false);
        return;
    }
    ui->actionEnabled->setChecked(node->enabled());
    const int kind = node->nodeType();
    ui->actionCopy->setEnabled(kind != BaseNode::FileNodeType);
    ui->actionAdd_Group->setEnabled(ZDLTree::allowedAsChildOrSibling(node, BaseNode::GroupNodeType));
    ui->actionAdd_Event->setEnabled(ZDLTree::allowedAsChildOrSibling(node, BaseNode::EventNodeType));
    ui->actionAdd_Macro->setEnabled(ZDLTree::allowedAsChildOrSibling(node, BaseNode::MacroCommandNodeType));
    ui->actionAdd_Macro_Event->setEnabled(
        ZDLTree::allowedAsChildOrSibling(node, BaseNode::MacroEventNodeType));
    ui->actionRun->setEnabled(kind == BaseNode::CommandNodeType || kind == BaseNode::MacroCommandNodeType);
    statusBar()->showMessage(QStringLiteral("Node: ") + QString::number(node->id()) + QStringLiteral(" ")
        + ZDLTree::getFileId(node));
}

// ---- menu commands ------------------------------------------------------------------------------

void MainWindow::on_actionDevices_triggered()
{
    if (!m_deviceManagerWindow) {
        m_deviceManagerWindow = new DeviceManagerUI(m_core->deviceManagerNotifications(),
            m_core->deviceManagerCommands(), &m_core->pluginChannel(), m_core->pluginManager(), this);
        connect(m_deviceManagerWindow.data(), &DeviceManagerUI::showHelp, this, &MainWindow::onShowHelp);
    }
    m_deviceManagerWindow->show();
}

void MainWindow::on_actionSettings_triggered()
{
    if (!m_settingsDialog)
        m_settingsDialog = new SettingsDialog(
            m_clientSettings, m_settings, &m_core->pluginChannel(), m_core->pluginManager(), this);
    m_settingsDialog->show();
}

void MainWindow::on_actionFind_triggered()
{
    const QList<SearchDialog*> found = findChildren<SearchDialog*>();
    if (!found.isEmpty()) {
        found.first()->show();
        found.first()->activateWindow();
        return;
    }
    auto* dialog = new SearchDialog(&m_core->tree(), this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &SearchDialog::nodeDoubleClicked, this, &MainWindow::onSelectNode);
    dialog->show();
}

void MainWindow::on_actionIR_Bench_triggered()
{
    auto* dialog = new IrDialog(m_core.get(), this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->show();
}

void MainWindow::on_actionLogger_triggered()
{
    raiseDock(ui->logger);
}

void MainWindow::on_actionLua_Console_triggered()
{
    raiseDock(ui->luaConsole);
}

void MainWindow::on_actionVariable_Inspector_triggered()
{
    raiseDock(ui->variableInspector);
}

void MainWindow::on_actionUI_Script_debugger_triggered() { }

void MainWindow::on_actionManual_triggered()
{
    createHelpDialog();
    m_helpDialog->show();
    m_helpDialog->raise();
}

void MainWindow::on_actionNortavex_Website_triggered()
{
    QDesktopServices::openUrl(QUrl(websiteAddress, QUrl::TolerantMode));
}

void MainWindow::on_actionVisit_the_Forums_triggered()
{
    QDesktopServices::openUrl(QUrl(forumsAddress, QUrl::TolerantMode));
}

void MainWindow::on_actionMirovel_triggered()
{
    const QString fileName = QFileDialog::getOpenFileName(this, tr("Pick Zandor QML file"),
        QDir::currentPath(), tr("Zandor QML Files (*.qml);;All Files (*.*)"));
    if (fileName.isEmpty())
        return;
    loadMVMRU(QUrl::fromLocalFile(fileName), true);
}

void MainWindow::on_actionMirovel_from_URL_triggered()
{
    bool ok = false;
    const QString text = QInputDialog::getText(this, tr("Enter URL to Zandor QML file"), tr("URL"),
        QLineEdit::Normal, QStringLiteral("http://"), &ok);
    if (!ok || text.isEmpty())
        return;
    const QUrl url(text, QUrl::TolerantMode);
    if (!url.isValid()) {
        QMessageBox::warning(this, tr("Invalid entry"),
            tr("Your entry was not a URL. A URL starts with http://, file:// or ftp://"), QMessageBox::Ok);
        return;
    }
    loadMVMRU(url, true);
}

void MainWindow::loadInstalledPanel(const QString& file)
{
    const QString path = m_settings.applicationDir() + file;
    if (!QFile::exists(path))
        return;
    loadMVMRU(QUrl::fromLocalFile(path), false);
}

void MainWindow::on_actionMirovel_Dynamic_triggered()
{
    loadInstalledPanel(dynamicButtonsFile);
}

void MainWindow::on_actionMirovel_Tunelink_triggered()
{
    loadInstalledPanel(tunelinkFile);
}

void MainWindow::on_actionReset_docked_window_positions_triggered()
{
    QMessageBox::information(this, tr("Reset Docked Windows"),
        tr("Docking state reset to defaults. Restart Zandor for these changes to take effect."),
        QMessageBox::Ok);
    m_dockStateReset = true;
    m_clientSettings.setState(QByteArray());
    m_clientSettings.save();
}

void MainWindow::on_actionExit_triggered()
{
    if (m_helpDialog) {
        m_helpDialog->deleteLater();
        m_helpDialog = nullptr;
    }
    m_exitRequested = true;
    close();
}
