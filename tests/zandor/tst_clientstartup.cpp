/*
 * Operates the ClientStartup dialog through its child widgets, found by object name, and checks
 * what it shows, when OK is enabled and what it stores. Back ends are simulated by calling found()
 * and removed() directly. Remembered choices travel through two places: QSettings for the plain
 * values and a password store handed to the constructor. A restart is imitated by building a
 * second dialog over the same settings, with the same store where the password matters. The
 * settings file is shared by the whole run, so it is emptied before each test.
 */
#include "clientstartup.h"
#include "localdiscovery.h"
#include "memorypasswordstore.h"
#include "serverdetailsitem.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QtTest>

// Test functions run in the order they are declared, and a function ending in _data supplies the
// rows for the one it is named after. Each row gets its own init() call and so starts with empty
// settings.
class tst_ClientStartup : public QObject
{
    Q_OBJECT

    QTemporaryDir m_config;

    template <typename T> static T* child(ClientStartup& dialog, const char* name)
    {
        // The lookup needs both the object name and the widget type to match. A failed lookup
        // aborts the whole run with the name, which is clearer than a crash on a null pointer in
        // the caller.
        T* widget = dialog.findChild<T*>(QLatin1String(name));
        if (!widget)
            qFatal("missing widget %s", name);
        return widget;
    }
    static bool okEnabled(ClientStartup& dialog)
    {
        return child<QDialogButtonBox>(dialog, "buttonBox")->button(QDialogButtonBox::Ok)->isEnabled();
    }
    static void accept(ClientStartup& dialog)
    {
        // Clicking the real button keeps the enable rules in play: click() on a disabled button
        // does nothing. Fill in what the current tab requires before calling this, or nothing is
        // accepted or saved.
        child<QDialogButtonBox>(dialog, "buttonBox")->button(QDialogButtonBox::Ok)->click();
    }

private slots:
    void initTestCase()
    {
        // The redirection must come before the first QSettings is created, so that the tests work
        // in the temporary directory and leave the user's own configuration alone. The
        // organization and application names matter too, as a default-constructed QSettings
        // derives its file from them.
        qputenv("XDG_CONFIG_HOME", m_config.path().toLocal8Bit());
        QCoreApplication::setOrganizationName(QStringLiteral("Nortavex"));
        QCoreApplication::setApplicationName(QStringLiteral("Zandor 6"));
        useLocalDiscovery();
    }

    // Values remembered by one test would otherwise decide the tab, port and password that the
    // next dialog starts with.
    void init() { QSettings().clear(); }

    void firstStartShowsInProcessWithTheDefaultPassword()
    {
        ClientStartup dialog(nullptr, std::make_shared<MemoryPasswordStore>());
        QCOMPARE(child<QTabWidget>(dialog, "tabWidget")->currentIndex(), 0);
        auto* password = child<QLineEdit>(dialog, "password1");
        QCOMPARE(password->text(), ClientStartup::defaultPassword());
        QCOMPARE(password->echoMode(), QLineEdit::Password);
        QCOMPARE(child<QSpinBox>(dialog, "port1")->value(), 1024);
        QVERIFY(!child<QCheckBox>(dialog, "secure1")->isChecked());
        QVERIFY(!child<QCheckBox>(dialog, "remember")->isChecked());
        // OK is available without any input, because the in-process tab needs only a password and
        // the default one is already filled in.
        QVERIFY(okEnabled(dialog));
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Zandor Connection...."));
    }

    void okRules_data()
    {
        QTest::addColumn<int>("tab");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("host");
        QTest::addColumn<bool>("select");
        QTest::addColumn<bool>("ok");

        // The rows spell out one rule per tab: 0 needs a password, 1 a password and a selected
        // server, 2 a password and a host name. Each requirement is also left out once to show
        // that it disables OK.
        QTest::newRow("in process with password") << 0 << QStringLiteral("p") << QString() << false << true;
        QTest::newRow("in process without password") << 0 << QString() << QString() << false << false;
        QTest::newRow("network, password, no selection")
            << 1 << QStringLiteral("p") << QString() << false << false;
        QTest::newRow("network, selection, no password") << 1 << QString() << QString() << true << false;
        QTest::newRow("network, both") << 1 << QStringLiteral("p") << QString() << true << true;
        QTest::newRow("internet, both") << 2 << QStringLiteral("p") << QStringLiteral("box") << false << true;
        QTest::newRow("internet, no host") << 2 << QStringLiteral("p") << QString() << false << false;
        QTest::newRow("internet, no password") << 2 << QString() << QStringLiteral("box") << false << false;
    }

    void okRules()
    {
        QFETCH(int, tab);
        QFETCH(QString, password);
        QFETCH(QString, host);
        QFETCH(bool, select);
        QFETCH(bool, ok);

        ClientStartup dialog(nullptr, std::make_shared<MemoryPasswordStore>());
        // One server is always listed, so the network rows differ only in whether it is selected,
        // and item(0) exists when select is true.
        dialog.found(QStringLiteral("ZANDOR6"), QStringLiteral("id1"), QStringLiteral("Box"), false, 1024,
            { QStringLiteral("127.0.0.1") });
        child<QTabWidget>(dialog, "tabWidget")->setCurrentIndex(tab);
        // Each tab has its own password field, so the text must go to the one belonging to the tab
        // under test; tab 1, for example, uses password2.
        const char* passwordField = tab == 0 ? "password1" : tab == 1 ? "password2" : "password3";
        child<QLineEdit>(dialog, passwordField)->setText(password);
        child<QLineEdit>(dialog, "hostname3")->setText(host);
        auto* list = child<QListWidget>(dialog, "serverList");
        list->clearSelection();
        if (select)
            list->item(0)->setSelected(true);
        QCOMPARE(okEnabled(dialog), ok);
    }

    void announcementsUpdateInPlaceAndRemovalsTakeOut()
    {
        ClientStartup dialog(nullptr, std::make_shared<MemoryPasswordStore>());
        auto* list = child<QListWidget>(dialog, "serverList");
        dialog.found(
            QString(), QStringLiteral("a"), QStringLiteral("Old"), false, 1024, { QStringLiteral("h1") });
        dialog.found(
            QString(), QStringLiteral("b"), QStringLiteral("Other"), false, 1025, { QStringLiteral("h2") });
        // The id is the key. This third announcement repeats "a", so row 0 takes over the new
        // name, port and address and the list stays at two entries instead of growing to three.
        dialog.found(
            QString(), QStringLiteral("a"), QStringLiteral("New"), true, 1030, { QStringLiteral("h3") });
        QCOMPARE(list->count(), 2);
        auto* item = static_cast<ServerDetailsItem*>(list->item(0));
        // static_cast does not check the item's class. The type value, UserType + 1, is what sets
        // these items apart from ordinary list items.
        QCOMPARE(item->type(), QListWidgetItem::UserType + 1);
        QCOMPARE(item->text(), QStringLiteral("New"));
        QCOMPARE(item->port(), 1030);
        QCOMPARE(item->addresses(), QStringList { QStringLiteral("h3") });
        dialog.removed(QStringLiteral("a"));
        QCOMPARE(list->count(), 1);
        QCOMPARE(list->item(0)->text(), QStringLiteral("Other"));
        // Removing an id that is not listed must leave the remaining entry alone.
        dialog.removed(QStringLiteral("unknown"));
        QCOMPARE(list->count(), 1);
    }

    void rememberedNetworkChoiceIsSelectedWhenFound()
    {
        // Both dialogs share this store, which stands for a secret store that outlives the
        // program. The first dialog is destroyed before the second is built, so the choice can
        // only be carried over by the store and the settings.
        auto store = std::make_shared<MemoryPasswordStore>();
        {
            ClientStartup first(nullptr, store);
            first.found(QString(), QStringLiteral("x"), QStringLiteral("Box X"), true, 2000,
                { QStringLiteral("10.0.0.5") });
            child<QTabWidget>(first, "tabWidget")->setCurrentIndex(1);
            child<QListWidget>(first, "serverList")->item(0)->setSelected(true);
            child<QLineEdit>(first, "password2")->setText(QStringLiteral("s3cret"));
            child<QCheckBox>(first, "remember")->setChecked(true);
            accept(first);
            QCOMPARE(first.mode(), 1);
            QCOMPARE(first.addresses(), QStringList { QStringLiteral("10.0.0.5") });
            QCOMPARE(first.port(), 2000);
            QVERIFY(first.secure());
            QVERIFY(first.detection() == nullptr);
        }
        ClientStartup dialog(nullptr, store);
        QCOMPARE(child<QTabWidget>(dialog, "tabWidget")->currentIndex(), 1);
        QCOMPARE(child<QLineEdit>(dialog, "password2")->text(), QStringLiteral("s3cret"));
        auto* list = child<QListWidget>(dialog, "serverList");
        // A remembered server is not listed from the settings alone; it appears once it is
        // announced.
        QCOMPARE(list->count(), 0);
        dialog.found(QString(), QStringLiteral("other"), QStringLiteral("Other"), false, 1024, {});
        // The match is made by id, so an announcement from another server must not be selected in
        // its place.
        QVERIFY(list->selectedItems().isEmpty());
        // The user's pick is replaced once the remembered back end reports.
        list->item(0)->setSelected(true);
        dialog.found(QString(), QStringLiteral("x"), QStringLiteral("Box X"), true, 2000, {});
        QCOMPARE(list->selectedItems().size(), 1);
        QCOMPARE(static_cast<ServerDetailsItem*>(list->selectedItems().first())->id(), QStringLiteral("x"));
    }

    void rememberedPasswordIsNeverStoredInClear()
    {
        auto store = std::make_shared<MemoryPasswordStore>();
        ClientStartup dialog(nullptr, store);
        child<QTabWidget>(dialog, "tabWidget")->setCurrentIndex(2);
        child<QLineEdit>(dialog, "hostname3")->setText(QStringLiteral("remote.example"));
        child<QLineEdit>(dialog, "password3")->setText(QStringLiteral("very-secret-word"));
        child<QCheckBox>(dialog, "remember")->setChecked(true);
        accept(dialog);
        QCOMPARE(store->m_password, QStringLiteral("very-secret-word"));
        QSettings settings;
        settings.sync();
        QFile file(settings.fileName());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray text = file.readAll();
        // Finding the host name first proves that this is the file the dialog wrote. Without that,
        // the missing password in the next check would also hold for an empty or unrelated file.
        QVERIFY(text.contains("remote.example"));
        QVERIFY(!text.contains("very-secret-word"));
    }

    void withoutASecretStoreThePasswordIsNotRemembered()
    {
        // The false argument makes the store unavailable. The choice itself is still remembered,
        // but the password is dropped with a debug line instead of falling back to the settings
        // file.
        ClientStartup dialog(nullptr, std::make_shared<MemoryPasswordStore>(false));
        child<QLineEdit>(dialog, "password1")->setText(QStringLiteral("p4ss"));
        child<QCheckBox>(dialog, "remember")->setChecked(true);
        QTest::ignoreMessage(QtDebugMsg,
            "ClientStartup::saveSettings / no secret store reachable; the password is not remembered");
        accept(dialog);
        QSettings settings;
        QVERIFY(settings.value(QStringLiteral("client/remembered")).toBool());
        QVERIFY(!settings.contains(QStringLiteral("client/password")));
        ClientStartup again(nullptr, std::make_shared<MemoryPasswordStore>(false));
        // With no password to restore, the field shows the default again and not "p4ss".
        QCOMPARE(child<QLineEdit>(again, "password1")->text(), ClientStartup::defaultPassword());
    }

    void plainTextPasswordIsStillAccepted()
    {
        QSettings settings;
        settings.setValue(QStringLiteral("client/remembered"), true);
        settings.setValue(QStringLiteral("client/mode"), 2);
        // Here the settings hold the password as readable text and the password store is empty.
        // The dialog still has to take it over, into the field of the remembered tab.
        settings.setValue(QStringLiteral("client/password"), QStringLiteral("old-plain"));
        settings.setValue(QStringLiteral("client/addresses"), QStringList { QStringLiteral("h") });
        settings.sync();
        ClientStartup dialog(nullptr, std::make_shared<MemoryPasswordStore>());
        QCOMPARE(child<QLineEdit>(dialog, "password3")->text(), QStringLiteral("old-plain"));
        QCOMPARE(child<QLineEdit>(dialog, "hostname3")->text(), QStringLiteral("h"));
        // No port stored: the read default.
        QCOMPARE(child<QSpinBox>(dialog, "port3")->value(), 20000);
    }

    void forgettingRemovesTheKeysButTheAddresses()
    {
        QSettings settings;
        settings.setValue(QStringLiteral("client/remembered"), true);
        settings.setValue(QStringLiteral("client/mode"), 0);
        settings.setValue(QStringLiteral("client/port"), 1500);
        settings.setValue(QStringLiteral("client/hostname"), QStringLiteral("legacy"));
        settings.setValue(QStringLiteral("client/addresses"), QStringList { QStringLiteral("keep") });
        settings.sync();
        ClientStartup dialog(nullptr, std::make_shared<MemoryPasswordStore>());
        // Shows that the stored values were really loaded, so their absence later is the effect of
        // accepting with the box unchecked.
        QCOMPARE(child<QSpinBox>(dialog, "port1")->value(), 1500);
        child<QCheckBox>(dialog, "remember")->setChecked(false);
        accept(dialog);
        settings.sync();
        QCOMPARE(settings.value(QStringLiteral("client/remembered")).toBool(), false);
        // The loop covers keys that were set above, such as port and hostname, and others that
        // were not. The addresses are the exception and survive forgetting.
        for (const char* key : { "client/mode", "client/password", "client/port", "client/secure",
                 "client/id", "client/hostname" })
            QVERIFY2(!settings.contains(QLatin1String(key)), key);
        QCOMPARE(settings.value(QStringLiteral("client/addresses")).toStringList(),
            QStringList { QStringLiteral("keep") });
        ClientStartup again(nullptr, std::make_shared<MemoryPasswordStore>());
        // Once forgotten, the stored 1500 no longer counts and the port is back at its first-start
        // value.
        QCOMPARE(child<QSpinBox>(again, "port1")->value(), 1024);
    }

    void storedValuesOutOfRange_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("port");
        QTest::addColumn<int>("tab");
        QTest::addColumn<int>("shownPort");

        // A mode outside the known tabs falls back to the network tab. The stored port 1500 is
        // then not put into port1, which keeps its 1024.
        QTest::newRow("unknown mode") << 7 << 1500 << 1 << 1024;
        // The port is limited to the range of the spin box: 40000 comes down to 30000, and in the
        // next row 80 goes up to 1024.
        QTest::newRow("in process port too high") << 0 << 40000 << 0 << 30000;
        QTest::newRow("internet port too low") << 2 << 80 << 2 << 1024;
    }

    void storedValuesOutOfRange()
    {
        QFETCH(int, mode);
        QFETCH(int, port);
        QFETCH(int, tab);
        QFETCH(int, shownPort);
        QSettings settings;
        settings.setValue(QStringLiteral("client/remembered"), true);
        settings.setValue(QStringLiteral("client/mode"), mode);
        settings.setValue(QStringLiteral("client/port"), port);
        // The internet row needs this address as its host name, or OK would stay disabled when the
        // dialog is accepted.
        settings.setValue(QStringLiteral("client/addresses"), QStringList { QStringLiteral("h") });
        settings.sync();
        ClientStartup dialog(nullptr, std::make_shared<MemoryPasswordStore>());
        QCOMPARE(child<QTabWidget>(dialog, "tabWidget")->currentIndex(), tab);
        const char* spin = tab == 2 ? "port3" : "port1";
        QCOMPARE(child<QSpinBox>(dialog, spin)->value(), shownPort);
        // With the fallback tab there is no password and no selected server, so OK is disabled and
        // accepting would have no effect. The row ends here.
        if (tab == 1) {
            QVERIFY(child<QLineEdit>(dialog, "password2")->text().isEmpty());
            return;
        }
        accept(dialog);
        // The dialog must hand out the limited port, not the stored one.
        QCOMPARE(dialog.port(), shownPort);
    }
};

// The dialog consists of widgets, so this test needs a full application object and a platform
// plugin to run.
QTEST_MAIN(tst_ClientStartup)
#include "tst_clientstartup.moc"
