#include "clientstartup.h"
#include "serverdetailsitem.h"

#include "shared/settings.h"
#include "shared/zandordetection.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDebug>
#include <QDialogButtonBox>
#include <QFont>
#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

#include "helpdialog.h"
#include "servicecontrol.h"
#include "zandorlogging.h"

namespace
{
const QString keyRemembered = QStringLiteral("client/remembered");
const QString keyMode = QStringLiteral("client/mode");
const QString keyPassword = QStringLiteral("client/password");
const QString keyAddresses = QStringLiteral("client/addresses");
const QString keyPort = QStringLiteral("client/port");
const QString keySecure = QStringLiteral("client/secure");
const QString keyId = QStringLiteral("client/id");
const QString keyHostname = QStringLiteral("client/hostname");
// What "client/password" holds when the password sits in the secret store.
const QString protectedMarker = QStringLiteral("protectedBy");
const QString protectedBySecretStore = QStringLiteral("secret-store");
} // namespace

ClientStartup::ClientStartup(QWidget* parent, std::shared_ptr<PasswordStore> store)
    : QDialog(parent)
    , m_store(store ? std::move(store) : PasswordStore::createDefault())
{
    m_detection = new Nortavex::ZandorDetection(QStringLiteral("ZANDOR6"), nullptr);
    buildForm();
    loadSettings();
    updateWidgets();

    connect(m_detection, &Nortavex::ZandorDetection::found, this, &ClientStartup::found);
    connect(m_detection, &Nortavex::ZandorDetection::removed, this, &ClientStartup::removed);
    connect(m_password1, &QLineEdit::textChanged, this, &ClientStartup::checkOKButton);
    connect(m_password2, &QLineEdit::textChanged, this, &ClientStartup::checkOKButton);
    connect(m_hostname3, &QLineEdit::textChanged, this, &ClientStartup::checkOKButton);
    connect(m_password3, &QLineEdit::textChanged, this, &ClientStartup::checkOKButton);
    connect(m_serverList, &QListWidget::itemSelectionChanged, this, &ClientStartup::checkOKButton);

    m_detection->request();

    m_buttonBox->button(QDialogButtonBox::Ok)->setText(tr("Ok"));
    m_buttonBox->button(QDialogButtonBox::Cancel)->setText(tr("Cancel"));
    checkOKButton();
}

ClientStartup::~ClientStartup()
{
    // Deleted now rather than later: at the end of main no event loop runs any more, and a
    // deferred deletion would never happen.
    delete m_detection;
    m_detection = nullptr;
}

QString ClientStartup::defaultPassword()
{
    return Nortavex::Settings::defaultComPassword(QCoreApplication::applicationDirPath());
}

void ClientStartup::buildForm()
{
    setObjectName(QStringLiteral("ClientStartup"));
    setWindowTitle(tr("Zandor Connection...."));
    resize(582, 428);

    auto* outer = new QVBoxLayout(this);
    auto* top = new QHBoxLayout();
    outer->addLayout(top);

    auto* side = new QWidget(this);
    side->setFixedWidth(150);
    auto* sideLayout = new QVBoxLayout(side);
    auto* title = new QLabel(tr("Zandor 6"), side);
    QFont titleFont = title->font();
    titleFont.setPointSize(12);
    titleFont.setBold(true);
    title->setFont(titleFont);
    sideLayout->addWidget(title);
    auto* instruction
        = new QLabel(tr("Please select the Zandor server instance to connect to. You can also start a "
                        "local instance or connect to a internet accesible instance by giving it's "
                        "hostname and port"),
            side);
    instruction->setWordWrap(true);
    sideLayout->addWidget(instruction);
    sideLayout->addStretch(1);
    auto* logo = new QLabel(side);
    logo->setPixmap(QPixmap(QStringLiteral(":/formIcons/icons/zandor128.png")));
    sideLayout->addWidget(logo);
    top->addWidget(side);

    m_tabWidget = new QTabWidget(this);
    m_tabWidget->setObjectName(QStringLiteral("tabWidget"));
    top->addWidget(m_tabWidget, 1);

    // "In process"
    auto* inProcess = new QWidget();
    auto* inProcessLayout = new QVBoxLayout(inProcess);
    auto* inProcessText
        = new QLabel(tr("This option starts a Zandor server inside the client process. Once you exit "
                        "this client the Zandor server stops as well. Long lived Zandor server "
                        "instances should be run as services."),
            inProcess);
    inProcessText->setWordWrap(true);
    inProcessLayout->addWidget(inProcessText);
    auto* inProcessForm = new QFormLayout();
    m_password1 = new QLineEdit(inProcess);
    m_password1->setObjectName(QStringLiteral("password1"));
    m_password1->setEchoMode(QLineEdit::Password);
    inProcessForm->addRow(tr("Password"), m_password1);
    m_port1 = new QSpinBox(inProcess);
    m_port1->setObjectName(QStringLiteral("port1"));
    m_port1->setRange(1024, 30000);
    inProcessForm->addRow(tr("Port"), m_port1);
    inProcessLayout->addLayout(inProcessForm);
    m_secure1 = new QCheckBox(tr("Secure connection"), inProcess);
    m_secure1->setObjectName(QStringLiteral("secure1"));
    inProcessLayout->addWidget(m_secure1);
    inProcessLayout->addStretch(1);
    m_tabWidget->addTab(inProcess, tr("In process"));

    // "Local Network"
    auto* network = new QWidget();
    auto* networkLayout = new QVBoxLayout(network);
    networkLayout->addWidget(new QLabel(tr("Available Servers"), network));
    m_serverList = new QListWidget(network);
    m_serverList->setObjectName(QStringLiteral("serverList"));
    m_serverList->setSelectionMode(QAbstractItemView::SingleSelection);
    networkLayout->addWidget(m_serverList, 1);
    auto* networkForm = new QFormLayout();
    m_password2 = new QLineEdit(network);
    m_password2->setObjectName(QStringLiteral("password2"));
    m_password2->setEchoMode(QLineEdit::PasswordEchoOnEdit);
    networkForm->addRow(tr("Password"), m_password2);
    networkLayout->addLayout(networkForm);
    m_serviceButton = new QPushButton(tr("Zandor Service settings..."), network);
    m_serviceButton->setObjectName(QStringLiteral("serviceButton"));
    networkLayout->addWidget(m_serviceButton);
    m_tabWidget->addTab(network, tr("Local Network"));

    // "Internet"
    auto* internet = new QWidget();
    auto* internetLayout = new QVBoxLayout(internet);
    auto* internetText
        = new QLabel(tr("Connect to a Zandor server instance on the Internet by giving it's hostname or "
                        "IP address. If the server is behind a firewall or home router make sure you "
                        "port forward the Zandor port."),
            internet);
    internetText->setWordWrap(true);
    internetLayout->addWidget(internetText);
    auto* internetForm = new QFormLayout();
    m_hostname3 = new QLineEdit(internet);
    m_hostname3->setObjectName(QStringLiteral("hostname3"));
    internetForm->addRow(tr("Hostname"), m_hostname3);
    m_port3 = new QSpinBox(internet);
    m_port3->setObjectName(QStringLiteral("port3"));
    m_port3->setRange(1024, 30000);
    internetForm->addRow(tr("Port"), m_port3);
    m_password3 = new QLineEdit(internet);
    m_password3->setObjectName(QStringLiteral("password3"));
    m_password3->setEchoMode(QLineEdit::Password);
    internetForm->addRow(tr("Password"), m_password3);
    internetLayout->addLayout(internetForm);
    m_secure3 = new QCheckBox(tr("Secure connection"), internet);
    m_secure3->setObjectName(QStringLiteral("secure3"));
    internetLayout->addWidget(m_secure3);
    internetLayout->addStretch(1);
    m_tabWidget->addTab(internet, tr("Internet"));

    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    outer->addWidget(line);

    auto* bottom = new QHBoxLayout();
    m_helpButton = new QPushButton(tr("Help"), this);
    m_helpButton->setObjectName(QStringLiteral("pushButton"));
    bottom->addWidget(m_helpButton);
    m_remember = new QCheckBox(tr("Remember Selection"), this);
    m_remember->setObjectName(QStringLiteral("remember"));
    bottom->addWidget(m_remember);
    bottom->addStretch(1);
    m_buttonBox = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    m_buttonBox->setObjectName(QStringLiteral("buttonBox"));
    bottom->addWidget(m_buttonBox);
    outer->addLayout(bottom);

    // The dialog's own accept and reject run before the slots bound by name.
    connect(m_buttonBox, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(m_buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);
    m_tabWidget->setCurrentIndex(1);
    QMetaObject::connectSlotsByName(this);
}

void ClientStartup::loadSettings()
{
    QSettings settings;
    m_remembered = settings.value(keyRemembered, false).toBool();
    if (!m_remembered) {
        m_mode = 0;
        m_password = defaultPassword();
        m_port = 1024;
        m_secure = false;
        return;
    }
    m_mode = settings.value(keyMode, 0).toInt();
    m_password = defaultPassword();
    const QVariant stored = settings.value(keyPassword);
    if (stored.type() == QVariant::Map) {
        if (stored.toMap().value(protectedMarker).toString() == protectedBySecretStore) {
            QString password;
            if (m_store->lookup(&password))
                m_password = password;
            else
                qCDebug(lcFrontEnd) << "ClientStartup::loadSettings / the remembered password could not be read";
        }
    } else if (stored.isValid()) {
        // An older settings file may hold the password in clear; accept it, never write it so.
        m_password = stored.toString();
    }
    m_addresses = settings.value(keyAddresses, QStringList { QStringLiteral("localhost") }).toStringList();
    m_port = settings.value(keyPort, 20000).toInt();
    m_secure = settings.value(keySecure, false).toBool();
    m_id = settings.value(keyId, QString()).toString();
}

void ClientStartup::updateWidgets()
{
    m_remember->setChecked(m_remembered);
    switch (m_mode) {
    case 0:
        m_tabWidget->setCurrentIndex(0);
        m_port1->setValue(m_port);
        m_secure1->setChecked(m_secure);
        m_password1->setText(m_password);
        break;
    case 1:
        m_tabWidget->setCurrentIndex(1);
        selectServer(m_id);
        m_password2->setText(m_password);
        break;
    case 2:
        m_tabWidget->setCurrentIndex(2);
        m_hostname3->setText(m_addresses.isEmpty() ? QString() : m_addresses.first());
        m_port3->setValue(m_port);
        m_secure3->setChecked(m_secure);
        m_password3->setText(m_password);
        break;
    default:
        break;
    }
}

void ClientStartup::selectServer(const QString& id)
{
    m_serverList->clearSelection();
    for (int row = 0; row < m_serverList->count(); ++row) {
        auto* item = static_cast<ServerDetailsItem*>(m_serverList->item(row));
        if (item->id() == id)
            item->setSelected(true);
    }
}

void ClientStartup::saveSettings()
{
    QSettings settings;
    settings.setValue(keyRemembered, m_remembered);
    if (m_remembered) {
        settings.setValue(keyMode, m_mode);
        settings.setValue(keyAddresses, m_addresses);
        if (m_store->store(m_password)) {
            QVariantMap marker;
            marker.insert(protectedMarker, protectedBySecretStore);
            settings.setValue(keyPassword, marker);
        } else {
            // Without a secret store the password is not remembered: never in clear.
            qCDebug(lcFrontEnd)
                << "ClientStartup::saveSettings / no secret store reachable; the password is not remembered";
            settings.remove(keyPassword);
        }
        settings.setValue(keyPort, m_port);
        settings.setValue(keySecure, m_secure);
        settings.setValue(keyId, m_id);
    } else {
        settings.remove(keyMode);
        settings.remove(keyHostname);
        settings.remove(keyPassword);
        settings.remove(keyPort);
        settings.remove(keySecure);
        settings.remove(keyId);
        m_store->clear();
    }
    settings.sync();
}

void ClientStartup::found(
    QString service, QString id, QString friendlyName, bool secure, int port, QStringList ips)
{
    Q_UNUSED(service)
    for (int row = 0; row < m_serverList->count(); ++row) {
        auto* item = static_cast<ServerDetailsItem*>(m_serverList->item(row));
        if (item->id() == id) {
            item->setDetails(ips, port, secure, friendlyName, id);
            return;
        }
    }
    auto* item = new ServerDetailsItem(m_serverList);
    item->setDetails(ips, port, secure, friendlyName, id);
    selectServer(m_id);
}

void ClientStartup::removed(QString id)
{
    for (int row = 0; row < m_serverList->count(); ++row) {
        auto* item = static_cast<ServerDetailsItem*>(m_serverList->item(row));
        if (item->id() == id) {
            delete m_serverList->takeItem(row);
            return;
        }
    }
    selectServer(m_id);
}

void ClientStartup::checkOKButton()
{
    bool ok = false;
    switch (m_tabWidget->currentIndex()) {
    case 0:
        ok = !m_password1->text().isEmpty();
        break;
    case 1:
        ok = !m_password2->text().isEmpty() && !m_serverList->selectedItems().isEmpty();
        break;
    case 2:
        ok = !m_hostname3->text().isEmpty() && !m_password3->text().isEmpty();
        break;
    default:
        break;
    }
    m_buttonBox->button(QDialogButtonBox::Ok)->setEnabled(ok);
}

void ClientStartup::on_buttonBox_accepted()
{
    switch (m_tabWidget->currentIndex()) {
    case 0:
        m_mode = 0;
        m_addresses = Nortavex::ZandorDetection::localAddresses();
        m_port = m_port1->value();
        m_secure = m_secure1->isChecked();
        m_password = m_password1->text();
        m_id.clear();
        break;
    case 1: {
        m_mode = 1;
        const QList<QListWidgetItem*> selected = m_serverList->selectedItems();
        if (selected.isEmpty())
            return;
        auto* item = static_cast<ServerDetailsItem*>(selected.first());
        m_addresses = item->addresses();
        m_port = item->port();
        m_secure = item->secure();
        m_id = item->id();
        m_password = m_password2->text();
        break;
    }
    case 2:
        m_mode = 2;
        m_addresses = QStringList { m_hostname3->text() };
        m_port = m_port3->value();
        m_secure = m_secure3->isChecked();
        m_password = m_password3->text();
        m_id.clear();
        break;
    default:
        break;
    }
    m_remembered = m_remember->isChecked();
    saveSettings();
    delete m_detection;
    m_detection = nullptr;
}

void ClientStartup::on_buttonBox_rejected() { }

void ClientStartup::on_tabWidget_currentChanged(int index)
{
    Q_UNUSED(index)
    checkOKButton();
}

void ClientStartup::on_serviceButton_clicked()
{
    auto* dialog = new ServiceControl(this);
    dialog->show();
}

void ClientStartup::on_pushButton_clicked()
{
    HelpDialog* help = findChild<HelpDialog*>();
    if (!help)
        help = new HelpDialog(this);
    help->showIdentifier(QStringLiteral("Connection_Dialog"));
}
