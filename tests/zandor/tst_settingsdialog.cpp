#include "clientsettings.h"
#include "settingsdialog.h"

#include "shared/pluginmanager.h"
#include "shared/settings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPushButton>
#include <QTemporaryDir>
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
    void edits_data();
    void edits();
    void followsChangesOfTheStore();
    void unsavableFileKeepsApply();

private:
    void makeDialog();
    void touch(const QString& name);
    QVariantMap savedFile() const;
    QCheckBox* tray() const { return m_dialog->findChild<QCheckBox*>(QStringLiteral("useTrayIcon")); }
    QComboBox* languages() const { return m_dialog->findChild<QComboBox*>(QStringLiteral("languageBox")); }
    QPushButton* button(const QString& name) const { return m_dialog->findChild<QPushButton*>(name); }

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
             "other_nl.qm", "ZANDOR6_it.qm", "zandor6_es.ts" })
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

    QTest::newRow("tray, German") << true << "de";
    QTest::newRow("no tray, English") << false << "us-EN";
    // A language without its file stays selected, so applying something else keeps it.
    QTest::newRow("no file for the language") << true << "pt-BR";
}

void tst_SettingsDialog::showsTheStoredValues()
{
    QFETCH(bool, useTray);
    QFETCH(QString, language);

    m_clientSettings->setUseTray(useTray);
    m_clientSettings->setLanguage(language);
    makeDialog();
    m_dialog->show();
    QCOMPARE(tray()->isChecked(), useTray);
    QCOMPARE(languages()->currentText(), language);
    QVERIFY(!button(QStringLiteral("applyButton"))->isEnabled());
    QCOMPARE(m_dialog->windowTitle(), QStringLiteral("Settings"));
}

void tst_SettingsDialog::languagesFromTranslationFiles()
{
    m_clientSettings->setLanguage(QStringLiteral("de"));
    makeDialog();
    QStringList items;
    for (int i = 0; i < languages()->count(); ++i)
        items.append(languages()->itemText(i));
    QCOMPARE(items, (QStringList { QStringLiteral("de"), QStringLiteral("Fr"), QStringLiteral("us-EN") }));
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
    QTest::newRow("cancel drops both") << true << "de"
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
    QVERIFY(!button(QStringLiteral("applyButton"))->isEnabled());

    // Shown again, the dialog starts from what is stored.
    m_dialog->show();
    QCOMPARE(tray()->isChecked(), expectedTray);
    QCOMPARE(languages()->currentText(), expectedLanguage);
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

QTEST_MAIN(tst_SettingsDialog)
#include "tst_settingsdialog.moc"
