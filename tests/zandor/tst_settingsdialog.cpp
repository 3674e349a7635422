#include "changepassworddialog.h"
#include "clientsettings.h"
#include "geolocationpicker.h"
#include "heldport.h"
#include "settingsdialog.h"
#include "slippymap.h"

#include "shared/pluginmanager.h"

#include "mailsender/smtpsender.h"
#include "mappeer.h"
#include "plugindevices.h"
#include "shared/settings.h"
#include "smtppeer.h"
#include "testcertificate.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QInputDialog>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QUrlQuery>
#include <QtTest>

#include <memory>

// The settings window over real client and engine settings objects in a temporary application
// folder that holds a few translation files.
class tst_SettingsDialog : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void showsTheStoredValues_data();
    void showsTheStoredValues();
    void languagesFromTranslationFiles();
    void newInstallationOffersEnglish();
    void edits_data();
    void edits();
    void followsChangesOfTheStore();
    void unsavableFileKeepsApply();
    void loadsEngineSettings();
    void appliesEngineSettings();
    void singleChangeIsWritten_data();
    void singleChangeIsWritten();
    void pagesFromTheSideBar();
    void refusedPluginIsSaid();
    void refusalShownOnItsOwnPage();
    void zipLookup_data();
    void zipLookup();
    void pickOnMap_data();
    void pickOnMap();
    void tunelinkAddresses_data();
    void tunelinkAddresses();
    void tunelinkRows();
    void changePasswordDialog();
    void certgenMakesAPair();
    void certgenRefusesBadHosts_data();
    void certgenRefusesBadHosts();
    void certificateButton_data();
    void certificateButton();
    void emailConnectionTest_data();
    void emailConnectionTest();

private:
    void makeDialog();
    void touch(const QString& name);
    QVariantMap savedFile() const;
    QCheckBox* tray() const { return m_dialog->findChild<QCheckBox*>(QStringLiteral("useTrayIcon")); }
    QComboBox* languages() const { return m_dialog->findChild<QComboBox*>(QStringLiteral("languageBox")); }
    QPushButton* button(const QString& name) const { return m_dialog->findChild<QPushButton*>(name); }
    template <typename T> T* widget(const char* name) const
    {
        T* found = m_dialog->findChild<T*>(QLatin1String(name));
        if (!found)
            qWarning() << "no widget" << name;
        return found;
    }
    QString text(const char* name) const { return widget<QLineEdit>(name)->text(); }
    // Answers the next modal text question with `answer` (or cancels it for a null string).
    static void answerInput(const QString& answer);

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<Nortavex::ClientSettings> m_clientSettings;
    std::unique_ptr<Nortavex::Settings> m_settings;
    std::unique_ptr<PluginManager> m_pluginManager;
    std::unique_ptr<SettingsDialog> m_dialog;
};

void tst_SettingsDialog::touch(const QString& name)
{
    QFile file(m_dir->filePath(QStringLiteral("app/") + name));
    QVERIFY(file.open(QIODevice::WriteOnly));
}

void tst_SettingsDialog::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    QVERIFY(QDir().mkpath(m_dir->filePath(QStringLiteral("app"))));
    // Codes come from "zandor6_<code>.qm" only; the prefix is case-sensitive.
    for (const char* name : { "zandor6_us-EN.qm", "zandor6_de.qm", "zandor6_Fr.qm", "zandor6_.qm",
             "other_nl.qm", "ZANDOR6_it.qm", "zandor6_es.ts", "zandor6_de-DE.qm", "qt_de.qm" })
        touch(QString::fromLatin1(name));
    QVERIFY(QDir().mkpath(m_dir->filePath(QStringLiteral("app/zandor6_folder.qm"))));

    const QString app = m_dir->filePath(QStringLiteral("app"));
    const QString data = m_dir->filePath(QStringLiteral("data"));
    m_clientSettings = std::make_unique<Nortavex::ClientSettings>(QDir(app), QDir(data));
    m_settings = std::make_unique<Nortavex::Settings>(
        app, data, QStringLiteral("testhost"), QStringLiteral("tester"), false);
    m_pluginManager = std::make_unique<PluginManager>(
        nullptr, nullptr, QDir(app), QStringLiteral("testhost"), QStringLiteral("tester"), false);
}

void tst_SettingsDialog::cleanup()
{
    m_dialog.reset();
    m_pluginManager.reset();
    m_settings.reset();
    m_clientSettings.reset();
    m_dir.reset();
}

void tst_SettingsDialog::makeDialog()
{
    m_dialog = std::make_unique<SettingsDialog>(*m_clientSettings, *m_settings, nullptr, *m_pluginManager);
}

QVariantMap tst_SettingsDialog::savedFile() const
{
    QFile file(m_clientSettings->filePath());
    if (!file.open(QIODevice::ReadOnly))
        return QVariantMap();
    return QJsonDocument::fromJson(file.readAll()).object().toVariantMap();
}

void tst_SettingsDialog::showsTheStoredValues_data()
{
    QTest::addColumn<bool>("useTray");
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("shown");

    QTest::newRow("tray, German") << true << "de"
                                  << "de";
    QTest::newRow("no tray, English") << false << "us-EN"
                                      << "us-EN";
    QTest::newRow("German, Germany") << false << "de-DE"
                                     << "de-DE";
    // A language without its file: English is shown, but the stored language is kept.
    QTest::newRow("no file for the language") << true << "pt-BR"
                                              << "us-EN";
}

void tst_SettingsDialog::showsTheStoredValues()
{
    QFETCH(bool, useTray);
    QFETCH(QString, language);
    QFETCH(QString, shown);

    m_clientSettings->setUseTray(useTray);
    m_clientSettings->setLanguage(language);
    makeDialog();
    m_dialog->show();
    QCOMPARE(tray()->isChecked(), useTray);
    QCOMPARE(languages()->currentText(), shown);
    QVERIFY(!button(QStringLiteral("applyButton"))->isEnabled());
    QCOMPARE(m_dialog->windowTitle(), QStringLiteral("Settings"));

    // Applying another change never writes a language the user did not pick.
    tray()->setChecked(!useTray);
    QVERIFY(button(QStringLiteral("applyButton"))->isEnabled());
    QTest::mouseClick(button(QStringLiteral("applyButton")), Qt::LeftButton);
    QCOMPARE(m_clientSettings->useTray(), !useTray);
    QCOMPARE(m_clientSettings->language(), language);
    QCOMPARE(savedFile().value(QStringLiteral("language")).toString(), language);
}

void tst_SettingsDialog::newInstallationOffersEnglish()
{
    // The programs' folder as the build makes it, and settings never stored.
    const QString program = qEnvironmentVariable("ZANDOR6_PROGRAM");
    QVERIFY(!program.isEmpty());
    const QString app = QFileInfo(program).absolutePath();
    const QString data = m_dir->filePath(QStringLiteral("fresh"));
    m_clientSettings = std::make_unique<Nortavex::ClientSettings>(QDir(app), QDir(data));
    m_settings = std::make_unique<Nortavex::Settings>(
        app, data, QStringLiteral("testhost"), QStringLiteral("tester"), false);
    makeDialog();
    QVERIFY(languages()->count() >= 1);
    QCOMPARE(languages()->currentText(), QStringLiteral("en-US"));
}

void tst_SettingsDialog::languagesFromTranslationFiles()
{
    m_clientSettings->setLanguage(QStringLiteral("de"));
    makeDialog();
    QStringList items;
    for (int i = 0; i < languages()->count(); ++i)
        items.append(languages()->itemText(i));
    QCOMPARE(items,
        (QStringList {
            QStringLiteral("de-DE"), QStringLiteral("de"), QStringLiteral("Fr"), QStringLiteral("us-EN") }));
}

void tst_SettingsDialog::edits_data()
{
    QTest::addColumn<bool>("toggleTray");
    QTest::addColumn<QString>("pickLanguage"); // empty: the language is left alone
    QTest::addColumn<QString>("buttonName");
    QTest::addColumn<bool>("written");
    QTest::addColumn<bool>("stillShown");

    // Writing the tray flag reloads the widgets from the store; the language picked before
    // must still be what is written.
    QTest::newRow("apply both") << true << "de"
                                << "applyButton" << true << true;
    QTest::newRow("apply tray") << true << ""
                                << "applyButton" << true << true;
    QTest::newRow("apply language") << false << "Fr"
                                    << "applyButton" << true << true;
    QTest::newRow("ok both") << true << "de"
                             << "okButton" << true << false;
    QTest::newRow("ok unchanged") << false << ""
                                  << "okButton" << false << false;
    // Cancel writes nothing, but the edits stay in the widgets, Apply still enabled.
    QTest::newRow("cancel keeps the edits") << true << "de"
                                            << "cancelButton" << false << false;
}

void tst_SettingsDialog::edits()
{
    QFETCH(bool, toggleTray);
    QFETCH(QString, pickLanguage);
    QFETCH(QString, buttonName);
    QFETCH(bool, written);
    QFETCH(bool, stillShown);

    m_clientSettings->setUseTray(false);
    m_clientSettings->setLanguage(QStringLiteral("us-EN"));
    makeDialog();
    m_dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_dialog.get()));

    if (toggleTray)
        QTest::mouseClick(tray(), Qt::LeftButton, {}, QPoint(2, tray()->height() / 2));
    if (!pickLanguage.isEmpty())
        languages()->setCurrentIndex(languages()->findText(pickLanguage));
    QCOMPARE(button(QStringLiteral("applyButton"))->isEnabled(), toggleTray || !pickLanguage.isEmpty());
    QTest::mouseClick(button(buttonName), Qt::LeftButton);

    const bool expectedTray = written ? toggleTray : false;
    const QString expectedLanguage
        = written && !pickLanguage.isEmpty() ? pickLanguage : QStringLiteral("us-EN");
    QCOMPARE(m_clientSettings->useTray(), expectedTray);
    QCOMPARE(m_clientSettings->language(), expectedLanguage);
    const QVariantMap file = savedFile();
    QCOMPARE(!file.isEmpty(), written);
    if (written)
        QCOMPARE(file.value(QStringLiteral("language")).toString(), expectedLanguage);
    QCOMPARE(m_dialog->isVisible(), stillShown);
    const bool cancelled = buttonName == QLatin1String("cancelButton");
    QCOMPARE(button(QStringLiteral("applyButton"))->isEnabled(), cancelled);

    // Shown again, the dialog shows what is stored, or the edits a Cancel left.
    m_dialog->show();
    QCOMPARE(tray()->isChecked(), cancelled ? toggleTray : expectedTray);
    QCOMPARE(languages()->currentText(), cancelled ? pickLanguage : expectedLanguage);
}

void tst_SettingsDialog::followsChangesOfTheStore()
{
    m_clientSettings->setLanguage(QStringLiteral("us-EN"));
    makeDialog();
    m_dialog->show();
    m_clientSettings->setUseTray(true);
    m_clientSettings->setLanguage(QStringLiteral("de"));
    QVERIFY(tray()->isChecked());
    QCOMPARE(languages()->currentText(), QStringLiteral("de"));
    QVERIFY(!button(QStringLiteral("applyButton"))->isEnabled());
}

void tst_SettingsDialog::unsavableFileKeepsApply()
{
    // A folder where the file belongs: the save fails, and Apply stays for another try.
    QVERIFY(QDir().mkpath(m_clientSettings->filePath()));
    makeDialog();
    m_dialog->show();
    tray()->setChecked(true);
    QTest::ignoreMessage(
        QtDebugMsg, "SettingsDialog::on_applyButton_clicked / the client settings could not be saved");
    QTest::mouseClick(button(QStringLiteral("applyButton")), Qt::LeftButton);
    QVERIFY(button(QStringLiteral("applyButton"))->isEnabled());
    // OK does not close over a failed save either.
    QTest::ignoreMessage(
        QtDebugMsg, "SettingsDialog::on_applyButton_clicked / the client settings could not be saved");
    QTest::mouseClick(button(QStringLiteral("okButton")), Qt::LeftButton);
    QVERIFY(m_dialog->isVisible());
    QVERIFY(button(QStringLiteral("applyButton"))->isEnabled());
}

void tst_SettingsDialog::answerInput(const QString& answer)
{
    QTimer::singleShot(0, [answer] {
        auto* input = qobject_cast<QInputDialog*>(QApplication::activeModalWidget());
        QVERIFY(input);
        if (answer.isNull()) {
            input->reject();
            return;
        }
        input->setTextValue(answer);
        input->accept();
    });
}

void tst_SettingsDialog::loadsEngineSettings()
{
    m_settings->setCity(QStringLiteral("Boston"));
    m_settings->setState(QStringLiteral("MA"));
    m_settings->setCountry(QStringLiteral("USA"));
    m_settings->setLatitude(40.123456789);
    m_settings->setLongitude(-71.1329);
    m_settings->setTimezone(QStringLiteral("America/New_York"));
    m_settings->setAutoDetectTimezone(true);
    m_settings->setUnitSystem(1);
    m_settings->webServerSettings().setHttpPort(65535);
    m_settings->webServerSettings().setSecurePort(1);
    m_settings->webServerSettings().setRunPlain(true);
    m_settings->webServerSettings().setRootPath(QStringLiteral("/srv/www"));
    Nortavex::IEmailSettings& mail = m_settings->emailSettings();
    mail.setHost(QStringLiteral("smtp.example.org"));
    mail.setPort(587);
    mail.setUser(QStringLiteral("mailer"));
    mail.setPassword(QStringLiteral("mail secret"));
    mail.setSender(QStringLiteral("zandor@example.org"));
    mail.setErrorTo(QStringLiteral("admin@example.org"));
    mail.setConnectionType(2);
    Nortavex::IProxySettings& proxy = m_settings->proxySettings();
    proxy.setHost(QStringLiteral("proxy.example.org"));
    proxy.setPort(3128);
    proxy.setType(2);
    m_settings->setTunelinkAddresses({ QStringLiteral("tlc://secret@media1:20003") });
    makeDialog();
    m_dialog->show();

    QCOMPARE(text("cityEdit"), QStringLiteral("Boston"));
    QCOMPARE(text("stateEdit"), QStringLiteral("MA"));
    QCOMPARE(text("countryEdit"), QStringLiteral("USA"));
    QCOMPARE(text("latitudeEdit"), QStringLiteral("40.1235"));
    QCOMPARE(text("longitudeEdit"), QStringLiteral("-71.1329"));
    QCOMPARE(widget<QComboBox>("timezone")->currentText(), QStringLiteral("America/New_York"));
    QVERIFY(widget<QCheckBox>("autoDetect")->isChecked());
    QCOMPARE(widget<QComboBox>("unitSystemComboBox")->currentIndex(), 1);
    QCOMPARE(widget<QSpinBox>("httpPort")->value(), 65535);
    QCOMPARE(widget<QSpinBox>("securePort")->value(), 1);
    QVERIFY(widget<QCheckBox>("webserver_runPlain")->isChecked());
    QCOMPARE(widget<QLabel>("webserverPath")->text(), QStringLiteral("/srv/www"));
    QCOMPARE(text("esHostNameEdit"), QStringLiteral("smtp.example.org"));
    QCOMPARE(widget<QSpinBox>("esPortEdit")->value(), 587);
    QCOMPARE(text("esUsername"), QStringLiteral("mailer"));
    QCOMPARE(text("esPassword"), QStringLiteral("mail secret"));
    QCOMPARE(widget<QLineEdit>("esPassword")->echoMode(), QLineEdit::Password);
    QCOMPARE(text("esSender"), QStringLiteral("zandor@example.org"));
    QCOMPARE(text("esErrorTo"), QStringLiteral("admin@example.org"));
    QVERIFY(widget<QRadioButton>("esTLS")->isChecked());
    QCOMPARE(text("prHostname"), QStringLiteral("proxy.example.org"));
    QCOMPARE(widget<QSpinBox>("prPort")->value(), 3128);
    QCOMPARE(widget<QComboBox>("prType")->currentIndex(), 2);
    QCOMPARE(widget<QListWidget>("tunelinks")->count(), 1);
    QCOMPARE(widget<QListWidget>("tunelinks")->item(0)->text(), QStringLiteral("tlc://media1:20003"));
    QVERIFY(!button(QStringLiteral("applyButton"))->isEnabled());

    // A change elsewhere writes the values as loaded: the highest port is kept.
    QSignalSpy sent(m_settings.get(), &Nortavex::Settings::updateSettings);
    widget<QLineEdit>("cityEdit")->setText(QStringLiteral("Allston"));
    QTest::mouseClick(button(QStringLiteral("applyButton")), Qt::LeftButton);
    QCOMPARE(sent.count(), 1);
    QCOMPARE(m_settings->city(), QStringLiteral("Allston"));
    QCOMPARE(m_settings->webServerSettings().httpPort(), 65535);
    QCOMPARE(m_settings->webServerSettings().securePort(), 1);
    QCOMPARE(m_settings->emailSettings().connectionType(), 2);
    QCOMPARE(m_settings->emailSettings().password(), QStringLiteral("mail secret"));
    QCOMPARE(m_settings->tunelinkAddresses(), QStringList { QStringLiteral("tlc://secret@media1:20003") });
}

void tst_SettingsDialog::appliesEngineSettings()
{
    makeDialog();
    m_dialog->show();
    QSignalSpy sent(m_settings.get(), &Nortavex::Settings::updateSettings);
    widget<QLineEdit>("cityEdit")->setText(QStringLiteral("Allston"));
    widget<QLineEdit>("stateEdit")->setText(QStringLiteral("MA"));
    widget<QLineEdit>("countryEdit")->setText(QStringLiteral("USA"));
    widget<QLineEdit>("latitudeEdit")->setText(QStringLiteral("north"));
    widget<QLineEdit>("longitudeEdit")->setText(QStringLiteral("-71.1329"));
    widget<QComboBox>("timezone")->setCurrentText(QStringLiteral("Europe/Amsterdam"));
    widget<QCheckBox>("autoDetect")->setChecked(true);
    widget<QComboBox>("unitSystemComboBox")->setCurrentIndex(1);
    widget<QCheckBox>("webserver_runPlain")->setChecked(true);
    widget<QSpinBox>("httpPort")->setValue(8080);
    widget<QCheckBox>("runSecureServer")->setChecked(true);
    widget<QSpinBox>("securePort")->setValue(8443);
    widget<QLineEdit>("esHostNameEdit")->setText(QStringLiteral("mail.example.org"));
    widget<QSpinBox>("esPortEdit")->setValue(465);
    widget<QLineEdit>("esUsername")->setText(QStringLiteral("me"));
    widget<QLineEdit>("esPassword")->setText(QStringLiteral("pw"));
    widget<QLineEdit>("esSender")->setText(QStringLiteral("me@example.org"));
    widget<QLineEdit>("esErrorTo")->setText(QStringLiteral("you@example.org"));
    widget<QRadioButton>("esSSL")->setChecked(true);
    widget<QComboBox>("prType")->setCurrentIndex(3);
    widget<QLineEdit>("prHostname")->setText(QStringLiteral("proxy"));
    widget<QLineEdit>("prUsername")->setText(QStringLiteral("pu"));
    widget<QLineEdit>("prPassword")->setText(QStringLiteral("pp"));
    widget<QSpinBox>("prPort")->setValue(65535);
    QVERIFY(button(QStringLiteral("applyButton"))->isEnabled());
    QTest::mouseClick(button(QStringLiteral("okButton")), Qt::LeftButton);
    QVERIFY(!m_dialog->isVisible());
    QCOMPARE(sent.count(), 1);

    QCOMPARE(m_settings->city(), QStringLiteral("Allston"));
    QCOMPARE(m_settings->state(), QStringLiteral("MA"));
    QCOMPARE(m_settings->country(), QStringLiteral("USA"));
    QCOMPARE(m_settings->latitude(), 0.0);
    QCOMPARE(m_settings->longitude(), -71.1329);
    QCOMPARE(m_settings->timezone(), QStringLiteral("Europe/Amsterdam"));
    QVERIFY(m_settings->autoDetectTimezone());
    QCOMPARE(int(m_settings->unitSystem()), 1);
    Nortavex::IWebServerSettings& web = m_settings->webServerSettings();
    QVERIFY(web.runPlain());
    QCOMPARE(web.httpPort(), 8080);
    QVERIFY(web.runSecure());
    QCOMPARE(web.securePort(), 8443);
    Nortavex::IEmailSettings& mail = m_settings->emailSettings();
    QCOMPARE(mail.host(), QStringLiteral("mail.example.org"));
    QCOMPARE(int(mail.port()), 465);
    QCOMPARE(mail.user(), QStringLiteral("me"));
    QCOMPARE(mail.password(), QStringLiteral("pw"));
    QCOMPARE(mail.sender(), QStringLiteral("me@example.org"));
    QCOMPARE(mail.errorTo(), QStringLiteral("you@example.org"));
    QCOMPARE(mail.connectionType(), 1);
    Nortavex::IProxySettings& proxy = m_settings->proxySettings();
    QCOMPARE(proxy.type(), 3);
    QCOMPARE(proxy.host(), QStringLiteral("proxy"));
    QCOMPARE(proxy.user(), QStringLiteral("pu"));
    QCOMPARE(proxy.password(), QStringLiteral("pp"));
    QCOMPARE(int(proxy.port()), 65535);
    QVERIFY(!button(QStringLiteral("applyButton"))->isEnabled());
}

void tst_SettingsDialog::singleChangeIsWritten_data()
{
    QTest::addColumn<QString>("change");
    QTest::newRow("time zone only") << "timezone";
    QTest::newRow("secure sockets to TLS") << "tls";
    QTest::newRow("http port only") << "httpPort";
}

void tst_SettingsDialog::singleChangeIsWritten()
{
    QFETCH(QString, change);
    m_settings->emailSettings().setConnectionType(1);
    makeDialog();
    m_dialog->show();
    QVERIFY(widget<QRadioButton>("esSSL")->isChecked());
    QVERIFY(!button(QStringLiteral("applyButton"))->isEnabled());
    if (change == QLatin1String("timezone"))
        widget<QComboBox>("timezone")->setCurrentText(QStringLiteral("Asia/Tokyo"));
    else if (change == QLatin1String("tls"))
        widget<QRadioButton>("esTLS")->setChecked(true);
    else
        widget<QSpinBox>("httpPort")->setValue(81);
    QVERIFY(button(QStringLiteral("applyButton"))->isEnabled());
    QTest::mouseClick(button(QStringLiteral("applyButton")), Qt::LeftButton);
    if (change == QLatin1String("timezone"))
        QCOMPARE(m_settings->timezone(), QStringLiteral("Asia/Tokyo"));
    else if (change == QLatin1String("tls"))
        QCOMPARE(m_settings->emailSettings().connectionType(), 2);
    else
        QCOMPARE(m_settings->webServerSettings().httpPort(), 81);
    QVERIFY(!button(QStringLiteral("applyButton"))->isEnabled());
}

void tst_SettingsDialog::pagesFromTheSideBar()
{
    makeDialog();
    m_dialog->show();
    auto* stack = widget<QStackedWidget>("stackedWidget");
    QCOMPARE(stack->currentIndex(), 0);
    const char* buttons[] = { "generalSettingsButton", "pluginButton", "componentButton_2", "componentButton",
        "locationButton", "componentButton_3" };
    const char* pages[] = { "page", "page_2", "page_3", "page_4", "page_5", "page_6" };
    for (int page = 5; page >= 0; --page) {
        QTest::mouseClick(widget<QToolButton>(buttons[page]), Qt::LeftButton);
        QCOMPARE(stack->currentIndex(), page);
        QCOMPARE(stack->currentWidget()->objectName(), QLatin1String(pages[page]));
        QVERIFY(widget<QToolButton>(buttons[page])->isChecked());
    }
}

void tst_SettingsDialog::refusedPluginIsSaid()
{
    // A ticked plug-in device that the back end could not start stays unticked, and the page
    // says so and where to read why, instead of only showing the box empty again.
    Nortavex::PluginCommunications channel;
    m_dialog = std::make_unique<SettingsDialog>(*m_clientSettings, *m_settings, &channel, *m_pluginManager);
    m_dialog->show();
    QTest::mouseClick(widget<QToolButton>("pluginButton"), Qt::LeftButton);
    emit channel.devices({ pluginDevice(161, QStringLiteral("X10 COM driver"), false, false),
        pluginDevice(69, QStringLiteral("CM11 Plugin"), true, false) });
    auto* status = widget<QLabel>("pluginStatusLabel");
    QVERIFY(status);
    QVERIFY(!status->isVisible());
    auto* list = widget<QListView>("pluginList");
    const QModelIndex row = list->model()->index(1, 0);
    QCOMPARE(row.data().toString(), QStringLiteral("X10 COM driver"));

    emit channel.deviceEnabled(161, false);
    QVERIFY(status->isVisible());
    QCOMPARE(status->text(),
        QStringLiteral(
            "X10 COM driver could not be started and stays switched off. The Log window says why."));
    QCOMPARE(row.data(Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
    // Another device starting leaves the note; this one starting takes it away.
    emit channel.deviceEnabled(69, true);
    QVERIFY(status->isVisible());
    emit channel.deviceEnabled(161, true);
    QVERIFY(!status->isVisible());
    QCOMPARE(row.data(Qt::CheckStateRole).toInt(), int(Qt::Checked));
}

void tst_SettingsDialog::refusalShownOnItsOwnPage()
{
    // The note names one plug-in: another plug-in's page must not carry it, and its own page
    // shows it again while the failure lasts.
    Nortavex::PluginCommunications channel;
    m_dialog = std::make_unique<SettingsDialog>(*m_clientSettings, *m_settings, &channel, *m_pluginManager);
    m_dialog->show();
    QTest::mouseClick(widget<QToolButton>("pluginButton"), Qt::LeftButton);
    emit channel.devices({ pluginDevice(161, QStringLiteral("X10 COM driver"), false, false),
        pluginDevice(69, QStringLiteral("CM11 Plugin"), true, false),
        pluginDevice(75, QStringLiteral("USB-UIRT Plugin"), false, false) });
    auto* status = widget<QLabel>("pluginStatusLabel");
    auto* list = widget<QListView>("pluginList");
    auto rowOf = [list](const QString& name) {
        const QModelIndexList found
            = list->model()->match(list->model()->index(0, 0), Qt::DisplayRole, name, 1, Qt::MatchExactly);
        return found.value(0);
    };
    auto click = [list](const QModelIndex& row) {
        QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, list->visualRect(row).center());
    };
    const QString x10Note = QStringLiteral(
        "X10 COM driver could not be started and stays switched off. The Log window says why.");

    click(rowOf(QStringLiteral("X10 COM driver")));
    emit channel.deviceEnabled(161, false);
    QVERIFY(status->isVisible());
    QCOMPARE(status->text(), x10Note);

    click(rowOf(QStringLiteral("CM11 Plugin")));
    QVERIFY(!status->isVisible());
    // A failure of another device while this page is open is kept for its own page.
    emit channel.deviceEnabled(75, false);
    QVERIFY(!status->isVisible());

    click(rowOf(QStringLiteral("USB-UIRT Plugin")));
    QVERIFY(status->isVisible());
    QCOMPARE(status->text(),
        QStringLiteral(
            "USB-UIRT Plugin could not be started and stays switched off. The Log window says why."));
    click(rowOf(QStringLiteral("X10 COM driver")));
    QVERIFY(status->isVisible());
    QCOMPARE(status->text(), x10Note);

    // Started at last: its page carries no note any more.
    emit channel.deviceEnabled(161, true);
    QVERIFY(!status->isVisible());
    click(rowOf(QStringLiteral("CM11 Plugin")));
    click(rowOf(QStringLiteral("X10 COM driver")));
    QVERIFY(!status->isVisible());
}

void tst_SettingsDialog::zipLookup_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QStringList>(
        "fields"); // city, state, country, latitude, longitude; empty: nothing found
    QTest::addColumn<QString>("timezone");

    QTest::newRow("blanks around") << " 02134 "
                                   << QStringList { "Allston", "MA", "USA", "42.3535", "-71.1329" }
                                   << "America/New_York";
    QTest::newRow("leading zero left out") << "2134" << QStringList() << "";
    QTest::newRow("last code") << "99950" << QStringList { "Ketchikan", "AK", "USA", "55.3422", "-131.6478" }
                               << "";
    QTest::newRow("header line") << "zip" << QStringList { "city", "state", "USA", "latitude", "longitude" }
                                 << "";
    QTest::newRow("cancelled") << QString() << QStringList() << "";
}

void tst_SettingsDialog::zipLookup()
{
    QFETCH(QString, answer);
    QFETCH(QStringList, fields);
    QFETCH(QString, timezone);

    m_settings->setCity(QStringLiteral("before"));
    makeDialog();
    m_dialog->show();
    auto* zone = widget<QComboBox>("timezone");
    zone->setCurrentText(QStringLiteral("Europe/Amsterdam"));
    answerInput(answer);
    QTest::mouseClick(button(QStringLiteral("zipLookupButton")), Qt::LeftButton);
    if (fields.isEmpty()) {
        QCOMPARE(text("cityEdit"), QStringLiteral("before"));
        return;
    }
    QCOMPARE((QStringList { text("cityEdit"), text("stateEdit"), text("countryEdit"), text("latitudeEdit"),
                 text("longitudeEdit") }),
        fields);
    QVERIFY(button(QStringLiteral("applyButton"))->isEnabled());
    if (!timezone.isEmpty())
        QTRY_COMPARE(zone->currentText(), timezone);
}

void tst_SettingsDialog::pickOnMap_data()
{
    QTest::addColumn<bool>("accept");
    QTest::addColumn<QString>("answer");
    // city, state, country, latitude, longitude, time zone
    QTest::addColumn<QStringList>("fields");

    QTest::newRow("picked, found") << true << "types_as_text.json"
                                   << QStringList { "Reykjavik", "", "Iceland", "40.7128", "-74.006",
                                          "America/New_York" };
    QTest::newRow("picked, not found")
        << true << "zero_results.json"
        << QStringList { "before", "", "", "40.7128", "-74.006", "America/New_York" };
    QTest::newRow("cancelled") << false << "types_as_text.json"
                               << QStringList { "before", "", "", "40.71281234", "-74.00601",
                                      "Europe/Amsterdam" };
}

void tst_SettingsDialog::pickOnMap()
{
    QFETCH(bool, accept);
    QFETCH(QString, answer);
    QFETCH(QStringList, fields);

    // The map's tile cache goes to the test's own folders.
    QStandardPaths::setTestModeEnabled(true);
    const auto realPaths = qScopeGuard([] { QStandardPaths::setTestModeEnabled(false); });
    // Tiles and geocoder come from the installation settings beside the programs.
    MapPeer peer;
    QVERIFY(peer.start());
    peer.geocodeFile = answer;
    QFile installation(m_dir->filePath(QStringLiteral("app/installation.json")));
    QVERIFY(installation.open(QIODevice::WriteOnly));
    installation.write(
        QJsonDocument(QJsonObject { { "mapTileServer", peer.url(QStringLiteral("")) },
                          { "geocoderServer", peer.url(QStringLiteral("")) }, { "geocoderKey", "test key" } })
            .toJson());
    installation.close();

    m_settings->setCity(QStringLiteral("before"));
    m_settings->setLatitude(40.71281234);
    m_settings->setLongitude(-74.00601);
    makeDialog();
    m_dialog->show();
    // Typed values, finer than the stored ones show.
    widget<QLineEdit>("latitudeEdit")->setText(QStringLiteral("40.71281234"));
    widget<QLineEdit>("longitudeEdit")->setText(QStringLiteral("-74.00601"));
    auto* zone = widget<QComboBox>("timezone");
    zone->setCurrentText(QStringLiteral("Europe/Amsterdam"));

    QTimer::singleShot(0, [&] {
        auto* picker = qobject_cast<GeoLocationPicker*>(QApplication::activeModalWidget());
        QVERIFY(picker);
        // The map opens around the typed position, at zoom 15, on the installation's tile server.
        QVERIFY(peer.waitForRequests(1));
        const QPointF tile = coordinateToTile(40.71281234, -74.00601, 15);
        QCOMPARE(peer.tileRequests().value(0), MapPeer::tilePath(15, int(tile.x()), int(tile.y())));
        auto* buttons = picker->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
        buttons->button(accept ? QDialogButtonBox::Ok : QDialogButtonBox::Cancel)->click();
    });
    QTest::mouseClick(button(QStringLiteral("pickOnMapButton")), Qt::LeftButton);

    if (accept) {
        QVERIFY(peer.waitForRequests(2));
        const ZandorTest::HttpRequest lookup = peer.requests().constLast();
        const QUrlQuery query(QUrl(QString::fromLatin1(lookup.target)));
        QCOMPARE(query.queryItemValue(QStringLiteral("latlng")), QStringLiteral("40.7128,-74.006"));
        QCOMPARE(query.queryItemValue(QStringLiteral("key"), QUrl::FullyDecoded), QStringLiteral("test key"));
        QTRY_COMPARE(zone->currentText(), fields.at(5));
        QTRY_COMPARE(text("countryEdit"), fields.at(2));
        QVERIFY(button(QStringLiteral("applyButton"))->isEnabled());
    } else {
        QCOMPARE(peer.tileRequests().size(), peer.requests().size());
    }
    QCOMPARE((QStringList { text("cityEdit"), text("stateEdit"), text("countryEdit"), text("latitudeEdit"),
                 text("longitudeEdit"), zone->currentText() }),
        fields);
}

void tst_SettingsDialog::tunelinkAddresses_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("address"); // empty: not checked, only the round trip

    QTest::newRow("no password") << "media1" << 20003 << ""
                                 << "tlc://media1:20003";
    QTest::newRow("password") << "media1" << 20003 << "secret"
                              << "tlc://secret@media1:20003";
    QTest::newRow("reserved characters") << "media1" << 65535 << "p@ss:w/o#r?d%"
                                         << "";
}

void tst_SettingsDialog::tunelinkAddresses()
{
    QFETCH(QString, host);
    QFETCH(int, port);
    QFETCH(QString, password);
    QFETCH(QString, address);

    makeDialog();
    m_dialog->show();
    auto* list = widget<QListWidget>("tunelinks");
    QVERIFY(!widget<QWidget>("tlSettingsFrame")->isEnabled());
    QTest::mouseClick(button(QStringLiteral("tlAddButton")), Qt::LeftButton);
    QCOMPARE(list->count(), 1);
    QCOMPARE(list->currentRow(), 0);
    QVERIFY(widget<QWidget>("tlSettingsFrame")->isEnabled());
    QCOMPARE(widget<QSpinBox>("tlPort")->value(), 20003);
    QVERIFY(button(QStringLiteral("applyButton"))->isEnabled());

    widget<QLineEdit>("tlHostname")->setText(host);
    widget<QSpinBox>("tlPort")->setValue(port);
    widget<QLineEdit>("tlPassword")->setText(password);
    QTest::mouseClick(button(QStringLiteral("tlApplyButton")), Qt::LeftButton);
    QTest::mouseClick(button(QStringLiteral("applyButton")), Qt::LeftButton);
    QCOMPARE(m_settings->tunelinkAddresses().size(), 1);
    if (!address.isEmpty())
        QCOMPARE(m_settings->tunelinkAddresses().first(), address);
    QVERIFY(password.isEmpty() || !list->item(0)->text().contains(password));

    // Reloaded from the store and selected, the row gives back what was typed.
    m_settings->setTunelinkAddresses(m_settings->tunelinkAddresses());
    emit m_settings->changed();
    list->setCurrentRow(-1);
    list->setCurrentRow(0);
    QCOMPARE(text("tlHostname"), host);
    QCOMPARE(widget<QSpinBox>("tlPort")->value(), port);
    QCOMPARE(text("tlPassword"), password);
}

void tst_SettingsDialog::tunelinkRows()
{
    m_settings->setTunelinkAddresses(
        { QStringLiteral("tlc://user:pass@media2:20004"), QStringLiteral("tlc://media3:20005") });
    makeDialog();
    m_dialog->show();
    auto* list = widget<QListWidget>("tunelinks");
    QCOMPARE(list->item(0)->text(), QStringLiteral("tlc://media2:20004"));
    // A user name and a password: the password is shown.
    list->setCurrentRow(0);
    QCOMPARE(text("tlPassword"), QStringLiteral("pass"));
    QCOMPARE(text("tlHostname"), QStringLiteral("media2"));
    QTest::mouseClick(button(QStringLiteral("tlDeleteButton")), Qt::LeftButton);
    QCOMPARE(list->count(), 1);
    QVERIFY(button(QStringLiteral("applyButton"))->isEnabled());
    QCOMPARE(text("tlHostname"), QStringLiteral("media3"));
    QTest::mouseClick(button(QStringLiteral("tlDeleteButton")), Qt::LeftButton);
    QCOMPARE(list->count(), 0);
    QVERIFY(!widget<QWidget>("tlSettingsFrame")->isEnabled());
    // Nothing current: the page's Apply and Delete only disable the fields.
    QTest::mouseClick(button(QStringLiteral("tlDeleteButton")), Qt::LeftButton);
    QTest::mouseClick(button(QStringLiteral("tlApplyButton")), Qt::LeftButton);
    QVERIFY(!widget<QWidget>("tlSettingsFrame")->isEnabled());
    QTest::mouseClick(button(QStringLiteral("applyButton")), Qt::LeftButton);
    QVERIFY(m_settings->tunelinkAddresses().isEmpty());
}

void tst_SettingsDialog::changePasswordDialog()
{
    // A front end never holds the real password: the dialog opens empty with Ok disabled.
    ChangePasswordDialog dialog(QString(), nullptr);
    auto* box = dialog.findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
    auto* first = dialog.findChild<QLineEdit*>(QStringLiteral("lineEdit"));
    auto* second = dialog.findChild<QLineEdit*>(QStringLiteral("lineEdit_2"));
    QPushButton* ok = box->button(QDialogButtonBox::Ok);
    QCOMPARE(ok->text(), QStringLiteral("Ok"));
    QVERIFY(!ok->isEnabled());
    first->setText(QStringLiteral("new"));
    QVERIFY(!ok->isEnabled());
    second->setText(QStringLiteral("new"));
    QVERIFY(ok->isEnabled());
    second->setText(QStringLiteral("newer"));
    QVERIFY(!ok->isEnabled());
    first->clear();
    second->clear();
    QVERIFY(!ok->isEnabled());
    first->setText(QStringLiteral("same"));
    second->setText(QStringLiteral("same"));
    QSignalSpy changed(&dialog, &ChangePasswordDialog::passwordChanged);
    ok->click();
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(dialog.password(), QStringLiteral("same"));
    QCOMPARE(changed.count(), 1);

    // From the settings dialog: Cancel stores and sends nothing.
    makeDialog();
    m_dialog->show();
    QSignalSpy sent(m_settings.get(), &Nortavex::Settings::updateSettings);
    const QString before = m_settings->zandorComPassword();
    QTimer::singleShot(0, [] {
        auto* modal = qobject_cast<ChangePasswordDialog*>(QApplication::activeModalWidget());
        QVERIFY(modal);
        modal->reject();
    });
    QTest::mouseClick(button(QStringLiteral("pushButton_2")), Qt::LeftButton);
    QCOMPARE(sent.count(), 0);
    QCOMPARE(m_settings->zandorComPassword(), before);
}

namespace
{
QString certgenProgram()
{
    return QFileInfo(qEnvironmentVariable("ZANDOR6_PROGRAM")).absolutePath() + QStringLiteral("/certgen");
}
} // namespace

void tst_SettingsDialog::certgenMakesAPair()
{
    const QString data = m_dir->filePath(QStringLiteral("data"));
    QVERIFY(QDir().mkpath(data));
    QCOMPARE(QProcess::execute(certgenProgram(), { data, QStringLiteral("zandor.example.org") }), 0);
    const QString key = data + QStringLiteral("/certificates/webserver.key");
    const QString certificate = data + QStringLiteral("/certificates/webserver.crt");
    QCOMPARE(QFile::permissions(key) & 0x7077, QFile::ReadOwner | QFile::WriteOwner);
    QCOMPARE(QFile::permissions(certificate) & 0x7077, QFile::ReadOwner | QFile::WriteOwner);
    QProcess openssl;
    openssl.start(QStringLiteral("openssl"),
        { QStringLiteral("x509"), QStringLiteral("-in"), certificate, QStringLiteral("-noout"),
            QStringLiteral("-subject"), QStringLiteral("-ext"), QStringLiteral("subjectAltName") });
    QVERIFY(openssl.waitForFinished(30000));
    const QString shown = QString::fromLatin1(openssl.readAllStandardOutput());
    QVERIFY2(shown.contains(QStringLiteral("CN = zandor.example.org")), qPrintable(shown));
    QVERIFY2(shown.contains(QStringLiteral("DNS:zandor.example.org")), qPrintable(shown));
}

void tst_SettingsDialog::certgenRefusesBadHosts_data()
{
    QTest::addColumn<QString>("host");
    QTest::newRow("empty") << "";
    QTest::newRow("command") << "a; rm -rf x";
    QTest::newRow("subject injection") << "a/O=evil";
}

void tst_SettingsDialog::certgenRefusesBadHosts()
{
    QFETCH(QString, host);
    const QString data = m_dir->filePath(QStringLiteral("data"));
    QVERIFY(QDir().mkpath(data));
    QCOMPARE(QProcess::execute(certgenProgram(), { data, host }), 2);
    QVERIFY(!QFile::exists(data + QStringLiteral("/certificates/webserver.key")));
}

void tst_SettingsDialog::certificateButton_data()
{
    QTest::addColumn<QString>("program"); // the certgen beside the programs: none, a script, the real one
    QTest::addColumn<QString>("host"); // null: cancelled
    QTest::addColumn<QString>("box"); // the title of the box shown; empty: none

    QTest::newRow("missing program") << "none"
                                     << "localhost"
                                     << "Failed";
    QTest::newRow("exit 1") << "exit 1"
                            << "localhost"
                            << "Failed";
    QTest::newRow("empty host") << "real"
                                << ""
                                << "Failed";
    QTest::newRow("made") << "real"
                          << "localhost"
                          << "Success";
    QTest::newRow("cancel starts nothing") << "touch" << QString() << "";
}

void tst_SettingsDialog::certificateButton()
{
    QFETCH(QString, program);
    QFETCH(QString, host);
    QFETCH(QString, box);

    const QString app = m_dir->filePath(QStringLiteral("app"));
    const QString data = m_dir->filePath(QStringLiteral("data"));
    QVERIFY(QDir().mkpath(data));
    const QString certgen = app + QStringLiteral("/certgen");
    const QString marker = m_dir->filePath(QStringLiteral("started"));
    if (program == QLatin1String("real")) {
        QVERIFY(QFile::copy(certgenProgram(), certgen));
    } else if (program != QLatin1String("none")) {
        QFile script(certgen);
        QVERIFY(script.open(QIODevice::WriteOnly));
        script.write(program == QLatin1String("touch") ? ("#!/bin/sh\ntouch '" + marker.toUtf8() + "'\n")
                                                       : QByteArray("#!/bin/sh\nexit 1\n"));
        script.close();
        QVERIFY(script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }
    makeDialog();
    m_dialog->show();
    QString shownTitle;
    answerInput(host);
    if (!box.isEmpty()) {
        // After the program ended, a message box: note its title and close it.
        QTimer* poll = new QTimer(m_dialog.get());
        connect(poll, &QTimer::timeout, [&shownTitle, poll] {
            auto* message = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!message)
                return;
            shownTitle = message->windowTitle();
            poll->stop();
            message->accept();
        });
        poll->start(10);
    }
    QTest::mouseClick(button(QStringLiteral("generateSSLCertificates")), Qt::LeftButton);
    QCOMPARE(shownTitle, box);
    QVERIFY(!QFile::exists(marker));
    QCOMPARE(
        QFile::exists(data + QStringLiteral("/certificates/webserver.crt")), box == QLatin1String("Success"));
    QVERIFY(!button(QStringLiteral("applyButton"))->isEnabled());
}

void tst_SettingsDialog::emailConnectionTest_data()
{
    QTest::addColumn<int>("mode"); // -1: nothing listening
    QTest::addColumn<QString>("radio");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("result");

    QTest::newRow("nothing listening") << -1 << "esPlain"
                                       << "right"
                                       << "Could not connect to host";
    QTest::newRow("wrong password") << int(ZandorTest::SmtpPeer::Plain) << "esPlain"
                                    << "wrong"
                                    << "Username or password incorrect";
    QTest::newRow("plain") << int(ZandorTest::SmtpPeer::Plain) << "esPlain"
                           << "right"
                           << "Connection successful.";
    QTest::newRow("STARTTLS") << int(ZandorTest::SmtpPeer::StartTls) << "esTLS"
                              << "right"
                              << "Connection successful.";
    QTest::newRow("SSL") << int(ZandorTest::SmtpPeer::Tls) << "esSSL"
                         << "right"
                         << "Connection successful.";
    // A plain client at a TLS-only server never gets the greeting.
    QTest::newRow("plain at an SSL server") << int(ZandorTest::SmtpPeer::Tls) << "esPlain"
                                            << "right"
                                            << "Could not connect to host";
}

void tst_SettingsDialog::emailConnectionTest()
{
    QFETCH(int, mode);
    QFETCH(QString, radio);
    QFETCH(QString, password);
    QFETCH(QString, result);

    ZandorTest::TestCertificate certificate;
    QVERIFY2(certificate.isValid(), qPrintable(certificate.error()));
    Mailsender::setTrustedCaFileForTests(certificate.caFile());
    ZandorTest::SmtpPeer peer;
    // Held, never listened on: a connection there is refused.
    ZandorTest::HeldTcpPort closed;
    quint16 port = 0;
    if (mode >= 0) {
        QVERIFY(peer.start(ZandorTest::SmtpPeer::Mode(mode), &certificate, QStringLiteral("mailer"),
            QStringLiteral("right")));
        port = peer.port();
    } else {
        port = closed.port();
        QVERIFY(port != 0);
    }
    // The stored values point nowhere: the typed, unapplied ones are tested.
    m_settings->emailSettings().setHost(QStringLiteral("stored.invalid"));
    makeDialog();
    m_dialog->show();
    auto* label = widget<QLabel>("testResultLabel");
    QCOMPARE(label->text(), QStringLiteral("Press the test button to check your settings."));
    widget<QLineEdit>("esHostNameEdit")->setText(QStringLiteral("127.0.0.1"));
    widget<QSpinBox>("esPortEdit")->setValue(port);
    widget<QLineEdit>("esUsername")->setText(QStringLiteral("mailer"));
    widget<QLineEdit>("esPassword")->setText(password);
    widget<QRadioButton>(qPrintable(radio))->setChecked(true);
    QTest::mouseClick(button(QStringLiteral("testButton")), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(label->text(), result, 20000);
    QCOMPARE(m_settings->emailSettings().host(), QStringLiteral("stored.invalid"));
    Mailsender::setTrustedCaFileForTests(QString());
}

QTEST_MAIN(tst_SettingsDialog)
#include "tst_settingsdialog.moc"
