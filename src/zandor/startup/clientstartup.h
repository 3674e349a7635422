#pragma once

#include <QDialog>
#include <QStringList>
#include <memory>

#include "passwordstore.h"

class QCheckBox;
class QDialogButtonBox;
class QLineEdit;
class QListWidget;
class QPushButton;
class QSpinBox;
class QTabWidget;

namespace Nortavex
{
class ZandorDetection;
}

// The start-up choice of back end: one in this process, one found on the local network, or one
// given by host name and port. Remembers the last choice in the user's settings, the password
// through the user's secret store.
class ClientStartup : public QDialog
{
    Q_OBJECT
public:
    // store: where a remembered password is kept; null for the user's Secret Service.
    explicit ClientStartup(QWidget* parent = nullptr, std::shared_ptr<PasswordStore> store = nullptr);
    ~ClientStartup() override;

    int mode() const { return m_mode; }
    QStringList addresses() const { return m_addresses; }
    QString password() const { return m_password; }
    int port() const { return m_port; }
    bool secure() const { return m_secure; }
    QString id() const { return m_id; }
    bool remembered() const { return m_remembered; }

    void setMode(int mode) { m_mode = mode; }
    void setHost(const QString& host) { m_addresses = QStringList { host }; }
    void setPassword(const QString& password) { m_password = password; }
    void setPort(int port) { m_port = port; }
    void setSecure(bool secure) { m_secure = secure; }

    Nortavex::ZandorDetection* detection() const { return m_detection; }

    // The connection password an installation ships with.
    static QString defaultPassword();

public slots:
    void found(QString service, QString id, QString friendlyName, bool secure, int port, QStringList ips);
    void removed(QString id);
    void checkOKButton();
    void on_buttonBox_accepted();
    void on_buttonBox_rejected();
    void on_tabWidget_currentChanged(int index);
    void on_serviceButton_clicked();
    void on_pushButton_clicked();

private:
    void buildForm();
    void loadSettings();
    void updateWidgets();
    void selectServer(const QString& id);
    void saveSettings();

    std::shared_ptr<PasswordStore> m_store;
    Nortavex::ZandorDetection* m_detection = nullptr;
    int m_mode = 0;
    QString m_password;
    QStringList m_addresses;
    int m_port = 1024;
    bool m_secure = false;
    QString m_id;
    bool m_remembered = false;

    QTabWidget* m_tabWidget = nullptr;
    QLineEdit* m_password1 = nullptr;
    QSpinBox* m_port1 = nullptr;
    QCheckBox* m_secure1 = nullptr;
    QListWidget* m_serverList = nullptr;
    QLineEdit* m_password2 = nullptr;
    QPushButton* m_serviceButton = nullptr;
    QLineEdit* m_hostname3 = nullptr;
    QSpinBox* m_port3 = nullptr;
    QLineEdit* m_password3 = nullptr;
    QCheckBox* m_secure3 = nullptr;
    QPushButton* m_helpButton = nullptr;
    QCheckBox* m_remember = nullptr;
    QDialogButtonBox* m_buttonBox = nullptr;
};
