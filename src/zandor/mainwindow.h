#pragma once

#include <QMainWindow>
#include <QStringList>
#include <memory>

#include "shared/settings.h"

class ConnectingDialog;
class FrontEndCore;

namespace Nortavex
{
class ClientSettings;
}

// The front end's top-level window: owns the engine settings mirror and the host object, and
// starts connecting to the back end shortly after it is built.
class MainWindow : public QMainWindow
{
    Q_OBJECT
public:
    MainWindow(Nortavex::ClientSettings& clientSettings, QString appDir, QString dataDir, QWidget* parent,
        const QString& hostName, const QString& userName, QStringList addresses, QString password, int port,
        bool secure, const QString& gui, bool inProcess);
    ~MainWindow() override;

    void startInTray();
    FrontEndCore& core() { return *m_core; }
    QString instanceId() const { return m_instanceId; }

signals:
    void visibleChanged(bool visible);

public slots:
    void attemptToConnect();
    void coreConnected();
    void on_actionExit_triggered();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    Nortavex::ClientSettings& m_clientSettings;
    Nortavex::Settings m_settings;
    QString m_instanceId;
    std::unique_ptr<FrontEndCore> m_core;
    QStringList m_addresses;
    QString m_password;
    int m_port;
    bool m_secure;
    QString m_gui;
    ConnectingDialog* m_connectingDialog = nullptr;
};
