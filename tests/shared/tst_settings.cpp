#include "shared/settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

using Nortavex::ISettings;
using Nortavex::Settings;

class tst_Settings : public QObject
{
    Q_OBJECT
private:
    std::unique_ptr<Settings> backEnd()
    {
        return std::make_unique<Settings>(m_app->path(), m_data->path() + QStringLiteral("/data"),
            QStringLiteral("host"), QStringLiteral("user"), true);
    }
    QString storePath() const
    {
        return m_data->path() + QStringLiteral("/data/") + Settings::storeFileName();
    }

    std::unique_ptr<QTemporaryDir> m_app;
    std::unique_ptr<QTemporaryDir> m_data;

private slots:
    void initTestCase() { qRegisterMetaType<Nortavex::ISettings::UnitSystem>(); }

    void init()
    {
        m_app = std::make_unique<QTemporaryDir>();
        m_data = std::make_unique<QTemporaryDir>();
    }

    void fileWrittenOwnerOnlyAndReloaded()
    {
        {
            auto settings = backEnd();
            settings->setCity(QStringLiteral("Springfield"));
            settings->emailSettings().setPassword(QStringLiteral("s3cret"));
            settings->setEnabledDevices({ 7, quint64(1) << 40 });
            settings->setOpenFiles({ QStringLiteral("{a}"), QStringLiteral("{b}") });
            settings->webServerSettings().setHttpPort(8081);
        }
        QFileInfo info(storePath());
        QVERIFY(info.exists());
        QCOMPARE(info.permissions()
                & (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteGroup
                    | QFileDevice::WriteOther),
            QFileDevice::Permissions());

        auto again = backEnd();
        QCOMPARE(again->city(), QStringLiteral("Springfield"));
        QCOMPARE(again->emailSettings().password(), QStringLiteral("s3cret"));
        QCOMPARE(again->enabledDevices(), (QList<quint64> { 7, quint64(1) << 40 }));
        QCOMPARE(again->openFiles(), (QStringList { QStringLiteral("{a}"), QStringLiteral("{b}") }));
        QCOMPARE(again->webServerSettings().httpPort(), 8081);
    }

    void mirrorWritesNothing()
    {
        Settings mirror(m_app->path(), m_data->path() + QStringLiteral("/data"), QStringLiteral("h"),
            QStringLiteral("u"), false);
        mirror.setCity(QStringLiteral("x"));
        QVERIFY(!QFile::exists(storePath()));
    }

    void damagedFileKeptAside()
    {
        QDir().mkpath(m_data->path() + QStringLiteral("/data"));
        QFile file(storePath());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("{ not json");
        file.close();
        auto settings = backEnd();
        QCOMPARE(settings->city(), QString());
        QVERIFY(QFile::exists(storePath() + QStringLiteral(".damaged")));
    }

    void deserializeKeepsLocalDirectories()
    {
        auto source = backEnd();
        source->setCountry(QStringLiteral("NL"));
        source->setUnitSystem(1);
        QVariantMap map = source->serialize();
        map.insert(QStringLiteral("applicationDir"), QStringLiteral("/elsewhere"));
        map.insert(QStringLiteral("dataPath"), QStringLiteral("/elsewhere"));

        QTemporaryDir mirrorApp;
        Settings mirror(mirrorApp.path(), QStringLiteral("/mirror/data"), QStringLiteral("h"),
            QStringLiteral("u"), false);
        QSignalSpy changed(&mirror, &ISettings::changed);
        QSignalSpy unit(&mirror, &ISettings::unitSystemChanged);
        QVERIFY(mirror.deserialize(map));
        QCOMPARE(mirror.country(), QStringLiteral("NL"));
        QCOMPARE(mirror.unitSystem(), ISettings::IMPERIAL);
        QCOMPARE(mirror.applicationDir(), mirrorApp.path());
        QCOMPARE(mirror.applicationPath(), mirrorApp.path());
        QCOMPARE(mirror.dataPath(), QStringLiteral("/mirror/data"));
        QCOMPARE(changed.count(), 1);
        QCOMPARE(unit.count(), 1);
        QCOMPARE(unit.at(0).at(0).value<ISettings::UnitSystem>(), ISettings::IMPERIAL);

        // The same map again changes nothing.
        QVERIFY(mirror.deserialize(map));
        QCOMPARE(changed.count(), 1);
    }

    void deserializeRefusesWrongKinds()
    {
        auto settings = backEnd();
        QVariantMap map;
        map.insert(QStringLiteral("unitSystem"), 5);
        map.insert(QStringLiteral("emailPort"), QStringLiteral("twenty-five"));
        map.insert(QStringLiteral("latitude"), 123.0);
        map.insert(QStringLiteral("city"), QStringLiteral("Delft"));
        QVERIFY(settings->deserialize(map));
        QCOMPARE(settings->unitSystem(), ISettings::METRIC);
        QCOMPARE(settings->emailSettings().port(), quint16(25));
        QCOMPARE(settings->latitude(), 0.0);
        QCOMPARE(settings->city(), QStringLiteral("Delft"));
    }

    void passwordDefaultFromInstallation()
    {
        QCOMPARE(Settings::defaultComPassword(m_app->path()), QStringLiteral("mopvex"));
        {
            auto settings = backEnd();
            QCOMPARE(settings->zandorComPassword(), QStringLiteral("mopvex"));
        }
        QFile install(QDir(m_app->path()).filePath(Settings::installationFileName()));
        QVERIFY(install.open(QIODevice::WriteOnly));
        install.write(
            QJsonDocument(QJsonObject { { QStringLiteral("defaultComPassword"), QStringLiteral("site-pw") } })
                .toJson());
        install.close();
        auto settings = backEnd();
        QCOMPARE(settings->zandorComPassword(), QStringLiteral("site-pw"));
        QCOMPARE(settings->comPassword(), QStringLiteral("site-pw"));
        settings->setZandorComPassword(QStringLiteral("chosen"));
        QCOMPARE(backEnd()->zandorComPassword(), QStringLiteral("chosen"));
    }

    void unitSystemAcceptsOnlyZeroAndOne_data()
    {
        QTest::addColumn<int>("value");
        QTest::addColumn<int>("expected");
        QTest::addColumn<int>("signals");
        QTest::newRow("metric unchanged") << 0 << 0 << 0;
        QTest::newRow("imperial") << 1 << 1 << 1;
        QTest::newRow("two") << 2 << 0 << 0;
        QTest::newRow("negative") << -1 << 0 << 0;
    }

    void unitSystemAcceptsOnlyZeroAndOne()
    {
        QFETCH(int, value);
        auto settings = backEnd();
        QSignalSpy unit(settings.get(), &ISettings::unitSystemChanged);
        settings->setUnitSystem(value);
        QTEST(int(settings->unitSystem()), "expected");
        QTEST(int(unit.count()), "signals");
    }

    void changedOnlyOnChangeAndBlockable()
    {
        auto settings = backEnd();
        QSignalSpy changed(settings.get(), &ISettings::changed);
        QSignalSpy web(&settings->webServerSettings(), &Nortavex::IWebServerSettings::changed);
        settings->setTimezone(QStringLiteral("Europe/Amsterdam"));
        settings->setTimezone(QStringLiteral("Europe/Amsterdam"));
        QCOMPARE(changed.count(), 1);
        settings->webServerSettings().setRunSecure(true);
        QCOMPARE(web.count(), 1);
        QCOMPARE(changed.count(), 2);
        settings->blockSignals(true);
        settings->setState(QStringLiteral("ZH"));
        settings->blockSignals(false);
        QCOMPARE(changed.count(), 2);
        QCOMPARE(backEnd()->state(), QStringLiteral("ZH")); // still stored
    }

    void invalidPortsRefused()
    {
        auto settings = backEnd();
        settings->emailSettings().setPort(70000);
        settings->proxySettings().setPort(0);
        settings->proxySettings().setType(9);
        settings->emailSettings().setConnectionType(3);
        QCOMPARE(settings->emailSettings().port(), quint16(25));
        QCOMPARE(settings->proxySettings().port(), quint16(8080));
        QCOMPARE(settings->proxySettings().type(), 0);
        QCOMPARE(settings->emailSettings().connectionType(), 0);
        settings->emailSettings().setConnectionType(2);
        QCOMPARE(settings->emailSettings().connectionType(), 2);
        QCOMPARE(settings->emailSettings().defaultSender(), settings->emailSettings().sender());
    }

    void saveToCoreCarriesEveryValue()
    {
        Settings mirror(m_app->path(), m_data->path(), QStringLiteral("h"), QStringLiteral("u"), false);
        mirror.proxySettings().setHost(QStringLiteral("proxy.lan"));
        mirror.setZandorComPassword(QStringLiteral("pw"));
        QSignalSpy spy(&mirror, &Settings::updateSettings);
        mirror.saveSettingsToCore();
        QCOMPARE(spy.count(), 1);
        const QVariantMap map = spy.at(0).at(0).toMap();
        QCOMPARE(map.value(QStringLiteral("proxyHost")).toString(), QStringLiteral("proxy.lan"));
        QCOMPARE(map.value(QStringLiteral("zandorComPassword")).toString(), QStringLiteral("pw"));
        QVERIFY(!map.contains(QStringLiteral("applicationDir")));

        auto backend = backEnd();
        QVERIFY(backend->deserialize(map));
        QCOMPARE(backEnd()->proxySettings().host(), QStringLiteral("proxy.lan"));
    }

    void scriptPluginPathHasNoTrailingSlash()
    {
        Settings settings(m_app->path() + QStringLiteral("/"), m_data->path(), QString(), QString(), false);
        QVERIFY(!settings.scriptPluginPath().endsWith(QLatin1Char('/')));
        QCOMPARE(settings.scriptPluginPath(), m_app->path() + QStringLiteral("/plugins"));
    }

    // A change is refused as a whole when the file it would write is larger than the next start
    // reads; what was stored stays, in memory and on disk.
    void changeThatWouldMakeTheFileUnreadableIsRefused_data()
    {
        QTest::addColumn<bool>("throughMap");
        QTest::addColumn<QVariantMap>("change");
        QTest::addColumn<bool>("taken");
        const int limit = int(Settings::maxStoreFileSize());
        const QString huge(5 * 1024 * 1024, QLatin1Char('c'));
        const QString half(limit / 2 + 1, QLatin1Char('h'));
        QTest::newRow("one 5 Mi character text")
            << false << QVariantMap { { QStringLiteral("city"), huge } } << false;
        QTest::newRow("one 5 Mi character text in a map")
            << true << QVariantMap { { QStringLiteral("city"), huge } } << false;
        // Each would fit alone: together they do not, and neither is taken.
        QTest::newRow("two texts that fit only alone")
            << true << QVariantMap { { QStringLiteral("city"), half }, { QStringLiteral("state"), half } }
            << false;
        // Characters written as escapes take six bytes each in the file.
        QTest::newRow("control characters written six bytes each")
            << false << QVariantMap { { QStringLiteral("city"), QString(limit / 5, QChar(1)) } } << false;
        QTest::newRow("a large text that fits")
            << true << QVariantMap { { QStringLiteral("city"), QString(limit - 4096, QLatin1Char('f')) } }
            << true;
    }

    void changeThatWouldMakeTheFileUnreadableIsRefused()
    {
        QFETCH(bool, throughMap);
        QFETCH(QVariantMap, change);
        QFETCH(bool, taken);
        QByteArray before;
        {
            auto settings = backEnd();
            settings->setCity(QStringLiteral("Bergen"));
            settings->emailSettings().setPassword(QStringLiteral("s3cret"));
            QFile file(storePath());
            QVERIFY(file.open(QIODevice::ReadOnly));
            before = file.readAll();
            QSignalSpy changed(settings.get(), &ISettings::changed);
            QString refusal;
            bool done = false;
            if (throughMap)
                done = settings->deserialize(change, &refusal);
            else
                done = settings->setValue(change.firstKey(), change.first());
            QCOMPARE(done, taken);
            QCOMPARE(changed.size(), taken ? 1 : 0);
            if (!taken) {
                QCOMPARE(settings->city(), QStringLiteral("Bergen"));
                QCOMPARE(settings->state(), QString());
                if (throughMap)
                    QVERIFY(refusal.contains(QStringLiteral("not changed")));
            }
        }
        QFile file(storePath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(file.size() <= Settings::maxStoreFileSize());
        if (!taken)
            QCOMPARE(file.readAll(), before);
        // The next start reads every setting.
        auto again = backEnd();
        QCOMPARE(again->city(),
            taken ? change.value(QStringLiteral("city")).toString() : QStringLiteral("Bergen"));
        QCOMPARE(again->emailSettings().password(), QStringLiteral("s3cret"));
        QVERIFY(!QFile::exists(storePath() + QStringLiteral(".damaged")));
    }
};

QTEST_GUILESS_MAIN(tst_Settings)
#include "tst_settings.moc"
