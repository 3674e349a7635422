#include "mainwindow.h"
#include "clientsettings.h"
#include "connectingdialog.h"
#include "frontendcore.h"

#include <QApplication>
#include <QDebug>
#include <QTimer>
#include <QUuid>

MainWindow::MainWindow(Nortavex::ClientSettings& clientSettings, QString appDir, QString dataDir,
    QWidget* parent, const QString& hostName, const QString& userName, QStringList addresses,
    QString password, int port, bool secure, const QString& gui, bool inProcess)
    : QMainWindow(parent)
    , m_clientSettings(clientSettings)
    , m_settings(appDir, dataDir, hostName, userName, false, nullptr)
    , m_instanceId(QUuid::createUuid().toString())
    , m_core(std::make_unique<FrontEndCore>(
          clientSettings, m_settings, m_instanceId, hostName, userName, inProcess))
    , m_addresses(addresses)
    , m_password(password)
    , m_port(port)
    , m_secure(secure)
    , m_gui(gui)
{
    setWindowTitle(tr("Zandor 6"));
    m_core->hostStringList() << QString() << QStringLiteral("*");

    Nortavex::ZandorConnection& connection = m_core->connection();
    connect(&connection, &Nortavex::ZandorConnection::connectedToServer, this, &MainWindow::coreConnected);

    m_connectingDialog = new ConnectingDialog(this);
    m_connectingDialog->setModal(true);
    m_connectingDialog->connectingStarted();
    connect(&connection, &Nortavex::ZandorConnection::connectedToServer, m_connectingDialog,
        &ConnectingDialog::connected);
    connect(&connection, &Nortavex::ZandorConnection::connectionFailed, m_connectingDialog,
        &ConnectingDialog::connectionFailed);
    connect(&connection, &Nortavex::ZandorConnection::connectionLost, m_connectingDialog,
        &ConnectingDialog::connectionLost);
    connect(
        this, &MainWindow::visibleChanged, m_connectingDialog, &ConnectingDialog::mainWindowVisibleChanged);
    connect(m_connectingDialog, &ConnectingDialog::exitZandor, this, &MainWindow::on_actionExit_triggered);

    QTimer::singleShot(100, this, &MainWindow::attemptToConnect);
}

MainWindow::~MainWindow()
{
    m_core->pluginManager().unloadPlugins();
    qDebug() << "MainWindow::~MainWindow";
}

void MainWindow::startInTray()
{
    m_clientSettings.setUseTray(true);
    m_clientSettings.save();
}

void MainWindow::attemptToConnect()
{
    m_core->connection().connectToServer(m_secure, m_addresses, m_port, m_password);
}

void MainWindow::coreConnected()
{
    qDebug().noquote() << QStringLiteral("MainWindow::coreConnected / connected to ")
            + m_core->connection().currentHostAddress();
}

void MainWindow::on_actionExit_triggered()
{
    close();
    qApp->quit();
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
