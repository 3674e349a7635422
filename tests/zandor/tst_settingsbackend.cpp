#include "frontendfixture.h"
#include "pluginlistmodel.h"
#include "settingsdialog.h"

#include "shared/corecommunications.h"
#include "shared/plugincommunications.h"
#include "shared/pluginmanager.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

#include <memory>

// The settings window of a front end connected to a real back end with the test plug-in loaded,
// a second front end watching what reaches the back end.
class tst_SettingsBackend : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { QVERIFY(m_fixture.start()); }
    void cleanupTestCase() { m_fixture.stop(); }

    void applyReachesTheBackEndAndOtherFrontEnds();
    void pluginPage();
    void hostedPageAppliesAfterTheDialog();
    void unsavedPageEditsAsk_data();
    void unsavedPageEditsAsk();
    void selfDeletingPage();
    void passwordChange();

private:
    // The settings window of a connected front end with the test device's row, and that device's
    // front-end half.
    struct PageSetup {
        std::unique_ptr<FrontEndFixture::Client> client;
        std::unique_ptr<SettingsDialog> dialog;
        QModelIndex row;
        QObject* device = nullptr;
    };
    bool setUpPage(PageSetup& setup);
    static QWidget* hostedPage(SettingsDialog& dialog)
    {
        return dialog.findChild<QWidget*>(QStringLiteral("pluginSettings"));
    }
    static void click(PageSetup& setup)
    {
        QMetaObject::invokeMethod(setup.dialog.get(), "on_pluginList_clicked", Q_ARG(QModelIndex, setup.row));
    }

    // A connected front end whose settings follow the back end, as the main window wires them.
    std::unique_ptr<FrontEndFixture::Client> connectedClient();
    bool loadSettings(FrontEndFixture::Client& client);

    FrontEndFixture m_fixture;
};

std::unique_ptr<FrontEndFixture::Client> tst_SettingsBackend::connectedClient()
{
    auto client = m_fixture.makeClient();
    if (!m_fixture.connectClient(*client))
        return nullptr;
    Nortavex::Settings* settings = client->settings.get();
    Nortavex::CoreCommunications& channel = client->core->coreChannel();
    connect(
        settings, &Nortavex::Settings::updateSettings, &channel, &Nortavex::CoreCommunications::setSettings);
    connect(&channel, &Nortavex::CoreCommunications::settings, settings,
        [settings](QVariantMap map) { settings->deserialize(map); });
    return client;
}

bool tst_SettingsBackend::loadSettings(FrontEndFixture::Client& client)
{
    QSignalSpy loaded(&client.core->coreChannel(), &Nortavex::CoreCommunications::settings);
    return client.core->coreChannel().settingsRequest(1000) && loaded.wait(5000);
}

void tst_SettingsBackend::applyReachesTheBackEndAndOtherFrontEnds()
{
    auto editor = connectedClient();
    auto watcher = connectedClient();
    QVERIFY(editor && watcher);
    QVERIFY(loadSettings(*editor));
    QVERIFY(loadSettings(*watcher));

    SettingsDialog dialog(*editor->clientSettings, *editor->settings, &editor->core->pluginChannel(),
        editor->core->pluginManager());
    SettingsDialog watching(*watcher->clientSettings, *watcher->settings, &watcher->core->pluginChannel(),
        watcher->core->pluginManager());
    dialog.show();
    dialog.findChild<QLineEdit*>(QStringLiteral("cityEdit"))->setText(QStringLiteral("Allston"));
    dialog.findChild<QLineEdit*>(QStringLiteral("esHostNameEdit"))
        ->setText(QStringLiteral("smtp.example.org"));
    dialog.findChild<QCheckBox*>(QStringLiteral("useTrayIcon"))->setChecked(true);
    QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("applyButton")), Qt::LeftButton);

    QTRY_COMPARE_WITH_TIMEOUT(m_fixture.backendSettings().city(), QStringLiteral("Allston"), 5000);
    QCOMPARE(m_fixture.backendSettings().emailSettings().host(), QStringLiteral("smtp.example.org"));
    QVERIFY(QFile::exists(editor->clientSettings->filePath()));
    QVERIFY(editor->clientSettings->useTray());
    // The other front end's window follows without anything to apply.
    QTRY_COMPARE_WITH_TIMEOUT(
        watching.findChild<QLineEdit*>(QStringLiteral("cityEdit"))->text(), QStringLiteral("Allston"), 5000);
    QVERIFY(!watching.findChild<QPushButton*>(QStringLiteral("applyButton"))->isEnabled());
}

void tst_SettingsBackend::pluginPage()
{
    auto client = connectedClient();
    QVERIFY(client);
    Nortavex::PluginCommunications& channel = client->core->pluginChannel();
    SettingsDialog dialog(
        *client->clientSettings, *client->settings, &channel, client->core->pluginManager());
    dialog.show();
    auto* list = dialog.findChild<QListView*>(QStringLiteral("pluginList"));
    auto* model = qobject_cast<PluginListModel*>(list->model());
    QVERIFY(model);
    QTRY_VERIFY_WITH_TIMEOUT(model->rowCount() > 0, 5000);
    QStringList names;
    for (int row = 0; row < model->rowCount(); ++row)
        names << model->index(row).data().toString();
    QStringList sorted = names;
    std::sort(sorted.begin(), sorted.end(),
        [](const QString& a, const QString& b) { return a.toLower() < b.toLower(); });
    QCOMPARE(names, sorted);

    int testRow = -1;
    for (int row = 0; row < model->rowCount(); ++row)
        if (quint64(model->device(model->index(row))->id()) == FrontEndFixture::testDeviceId)
            testRow = row;
    QVERIFY(testRow >= 0);
    const QModelIndex index = model->index(testRow);
    PluginDevice* device = model->device(index);
    QVERIFY(device->enabled());

    // Off through the check box: the row follows the back end's confirmation.
    QSignalSpy disabled(&channel, &Nortavex::PluginCommunications::deviceDisabled);
    QVERIFY(model->setData(index, int(Qt::Unchecked), Qt::CheckStateRole));
    QVERIFY(disabled.wait(5000));
    QCOMPARE(disabled.first().at(1).toBool(), true);
    QCOMPARE(model->index(testRow).data(Qt::CheckStateRole).toInt(), int(Qt::Unchecked));

    // A disabled device shows only its description and id.
    QMetaObject::invokeMethod(&dialog, "on_pluginList_clicked", Q_ARG(QModelIndex, model->index(testRow)));
    const QString description = model->device(model->index(testRow))->description();
    QCOMPARE(dialog.findChild<QLabel*>(QStringLiteral("pluginDescriptionLabel"))->text(),
        QStringLiteral("%1 (%2)").arg(description).arg(FrontEndFixture::testDeviceId));
    QVERIFY(!dialog.findChild<QWidget*>(QStringLiteral("pluginSettings")));

    // And on again.
    QSignalSpy enabled(&channel, &Nortavex::PluginCommunications::deviceEnabled);
    QVERIFY(model->setData(model->index(testRow), int(Qt::Checked), Qt::CheckStateRole));
    QVERIFY(enabled.wait(5000));
    QCOMPARE(enabled.first().at(1).toBool(), true);
    QCOMPARE(model->index(testRow).data(Qt::CheckStateRole).toInt(), int(Qt::Checked));
}

bool tst_SettingsBackend::setUpPage(PageSetup& setup)
{
    setup.client = connectedClient();
    // Plug-ins load once the back end's settings are known, as in the main window.
    if (!setup.client || !loadSettings(*setup.client))
        return false;
    setup.client->core->pluginManager().loadPlugins(true);
    setup.client->core->pluginManager().loadLastDevices();
    setup.dialog = std::make_unique<SettingsDialog>(*setup.client->clientSettings, *setup.client->settings,
        &setup.client->core->pluginChannel(), setup.client->core->pluginManager());
    setup.dialog->show();
    QTest::mouseClick(setup.dialog->findChild<QToolButton*>(QStringLiteral("pluginButton")), Qt::LeftButton);
    auto* model = qobject_cast<PluginListModel*>(
        setup.dialog->findChild<QListView*>(QStringLiteral("pluginList"))->model());
    if (!model || !QTest::qWaitFor([model] { return model->rowCount() > 0; }, 5000))
        return false;
    for (int row = 0; row < model->rowCount(); ++row)
        if (quint64(model->device(model->index(row))->id()) == FrontEndFixture::testDeviceId)
            setup.row = model->index(row);
    setup.device = setup.client->core->pluginManager().device(FrontEndFixture::testDeviceId, true).data();
    return setup.row.isValid() && setup.device && model->device(setup.row)->enabled();
}

void tst_SettingsBackend::hostedPageAppliesAfterTheDialog()
{
    PageSetup setup;
    QVERIFY(setUpPage(setup));
    QSignalSpy created(setup.device, SIGNAL(settingsPageCreated(QWidget*)));
    click(setup);
    QCOMPARE(created.count(), 1);
    QPointer<QWidget> page = hostedPage(*setup.dialog);
    QVERIFY(page);
    QVERIFY(page->isVisible());
    auto* apply = setup.dialog->findChild<QPushButton*>(QStringLiteral("applyButton"));
    QVERIFY(!apply->isEnabled());

    // An edit in the page enables Apply, which saves the dialog's stores first, then the page.
    QTest::keyClicks(
        page->findChild<QLineEdit*>(QStringLiteral("testSetting")), QStringLiteral("page value"));
    QVERIFY(apply->isEnabled());
    QSignalSpy saved(setup.device, SIGNAL(settingSaved(QString)));
    // How many page saves had happened each time the dialog wrote its settings.
    QList<int> savesWhenDialogWrote;
    connect(setup.client->settings.get(), &Nortavex::Settings::updateSettings, this,
        [&] { savesWhenDialogWrote << saved.count(); });
    QTest::mouseClick(apply, Qt::LeftButton);
    QCOMPARE(saved.count(), 1);
    QCOMPARE(saved.first().first().toString(), QStringLiteral("page value"));
    QCOMPARE(savesWhenDialogWrote, QList<int> { 0 });
    QVERIFY(!apply->isEnabled());

    // Clicking the shown device's row again builds a fresh page.
    click(setup);
    QCOMPARE(created.count(), 2);
    QVERIFY(hostedPage(*setup.dialog) != page.data());
    QTRY_VERIFY(page.isNull());
    QCOMPARE(hostedPage(*setup.dialog)->findChild<QLineEdit*>(QStringLiteral("testSetting"))->text(),
        QStringLiteral("page value"));
}

void tst_SettingsBackend::unsavedPageEditsAsk_data()
{
    QTest::addColumn<bool>("edit");
    QTest::addColumn<int>("answer");
    QTest::addColumn<QStringList>("saves");

    QTest::newRow("yes saves") << true << int(QMessageBox::Yes) << QStringList { "edited" };
    QTest::newRow("no discards") << true << int(QMessageBox::No) << QStringList();
    QTest::newRow("no edits, no question") << false << int(QMessageBox::NoButton) << QStringList();
}

void tst_SettingsBackend::unsavedPageEditsAsk()
{
    QFETCH(bool, edit);
    QFETCH(int, answer);
    QFETCH(QStringList, saves);

    PageSetup setup;
    QVERIFY(setUpPage(setup));
    click(setup);
    QPointer<QWidget> page = hostedPage(*setup.dialog);
    QVERIFY(page);
    if (edit)
        QTest::keyClicks(
            page->findChild<QLineEdit*>(QStringLiteral("testSetting")), QStringLiteral("edited"));
    QSignalSpy saved(setup.device, SIGNAL(settingSaved(QString)));
    QStringList asked;
    QTimer::singleShot(0, [&asked, answer] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        asked << box->windowTitle() << box->text();
        box->button(QMessageBox::StandardButton(answer))->click();
    });
    click(setup);
    if (edit)
        QCOMPARE(asked,
            (QStringList { QStringLiteral("Plugin Settings"),
                QStringLiteral(
                    "The plugin settings have changed, apply them? If you say no the changes will be "
                    "lost") }));
    else
        QCOMPARE(asked, QStringList());
    QStringList savedTexts;
    for (const auto& signal : saved)
        savedTexts << signal.first().toString();
    QCOMPARE(savedTexts, saves);
    QTRY_VERIFY(page.isNull());
    QVERIFY(hostedPage(*setup.dialog));
    QCoreApplication::processEvents();
}

void tst_SettingsBackend::selfDeletingPage()
{
    PageSetup setup;
    QVERIFY(setUpPage(setup));
    setup.device->setProperty("pageDeletesOnClose", true);
    click(setup);
    QPointer<QWidget> page = hostedPage(*setup.dialog);
    QVERIFY(page && page->testAttribute(Qt::WA_DeleteOnClose));
    // Torn down once: by its own close (a second deletion would be caught by the sanitizer).
    click(setup);
    QTRY_VERIFY(page.isNull());
    QVERIFY(hostedPage(*setup.dialog));
    setup.device->setProperty("pageDeletesOnClose", false);
    setup.dialog.reset();
    QCoreApplication::processEvents();
}

void tst_SettingsBackend::passwordChange()
{
    auto client = connectedClient();
    QVERIFY(client);
    SettingsDialog dialog(*client->clientSettings, *client->settings, &client->core->pluginChannel(),
        client->core->pluginManager());
    dialog.show();
    const QString newPassword = QStringLiteral("new secret @:/");
    QTimer::singleShot(0, [newPassword] {
        QWidget* modal = QApplication::activeModalWidget();
        QVERIFY(modal);
        auto* box = modal->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
        QVERIFY(!box->button(QDialogButtonBox::Ok)->isEnabled());
        modal->findChild<QLineEdit*>(QStringLiteral("lineEdit"))->setText(newPassword);
        modal->findChild<QLineEdit*>(QStringLiteral("lineEdit_2"))->setText(newPassword);
        box->button(QDialogButtonBox::Ok)->click();
    });
    QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("pushButton_2")), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(m_fixture.backendSettings().zandorComPassword(), newPassword, 5000);

    auto fresh = m_fixture.makeClient();
    QSignalSpy connected(&fresh->core->connection(), &Nortavex::ZandorConnection::connectedToServer);
    fresh->core->connection().connectToServer(
        false, { QStringLiteral("127.0.0.1") }, m_fixture.port(), newPassword);
    QVERIFY(connected.wait(10000));

    auto old = m_fixture.makeClient();
    QSignalSpy failed(&old->core->connection(), &Nortavex::ZandorConnection::connectionFailed);
    QSignalSpy oldConnected(&old->core->connection(), &Nortavex::ZandorConnection::connectedToServer);
    old->core->connection().connectToServer(
        false, { QStringLiteral("127.0.0.1") }, m_fixture.port(), FrontEndFixture::password());
    QVERIFY(failed.wait(15000));
    QCOMPARE(oldConnected.count(), 0);

    // Leave the back end as the other tests expect it.
    m_fixture.backendSettings().setZandorComPassword(FrontEndFixture::password());
}

QTEST_MAIN(tst_SettingsBackend)
#include "tst_settingsbackend.moc"
