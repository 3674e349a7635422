#include "shared/proxyhandler.h"
#include "shared/scopedeventblocker.h"
#include "shared/settings.h"
#include "shared/tzinfo.h"

#include <QNetworkProxy>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using Nortavex::ScopedEventBlocker;

class tst_Utilities : public QObject
{
    Q_OBJECT
private slots:
    void blockerRestoresPreviousState()
    {
        QObject a, b;
        b.blockSignals(true);
        auto c = new QObject;
        {
            ScopedEventBlocker blocker { &a, &b, c };
            QVERIFY(a.signalsBlocked());
            QVERIFY(b.signalsBlocked());
            delete c; // gone before the blocker: skipped
        }
        QVERIFY(!a.signalsBlocked());
        QVERIFY(b.signalsBlocked());
        {
            ScopedEventBlocker blocker(&a);
            ScopedEventBlocker inner(&a);
        }
        QVERIFY(!a.signalsBlocked());
    }

    void timezoneOfPosition_data()
    {
        QTest::addColumn<double>("latitude");
        QTest::addColumn<double>("longitude");
        QTest::addColumn<QString>("zone");
        QTest::newRow("amsterdam") << 52.37 << 4.9 << QStringLiteral("Europe/Amsterdam");
        QTest::newRow("new york") << 40.71 << -74.0 << QStringLiteral("America/New_York");
        QTest::newRow("sydney") << -33.87 << 151.2 << QStringLiteral("Australia/Sydney");
    }

    void timezoneOfPosition()
    {
        QFETCH(double, latitude);
        QFETCH(double, longitude);
        QFETCH(QString, zone);
        // A small table in the system's format, so the answer does not depend on this machine's copy.
        QTemporaryDir dir;
        QFile table(dir.filePath(QStringLiteral("zone1970.tab")));
        QVERIFY(table.open(QIODevice::WriteOnly));
        table.write("# comment\n"
                    "NL,BE\t+5222+00454\tEurope/Amsterdam\n"
                    "US\t+404251-0740023\tAmerica/New_York\tEastern (most areas)\n"
                    "AU\t-3352+15113\tAustralia/Sydney\tNew South Wales (most areas)\n"
                    "XX\t+0000+00000\tNot/AZone\n"
                    "broken line\n");
        table.close();
        TZInfo info;
        info.setZoneTablePath(table.fileName());
        QSignalSpy found(&info, &TZInfo::timezoneFound);
        QVERIFY(info.findTimezone(latitude, longitude));
        QCOMPARE(found.count(), 0); // never answered inside the call
        QVERIFY(found.wait());
        QCOMPARE(found.at(0).at(0).toBool(), true);
        QCOMPARE(found.at(0).at(1).toString(), zone);
        QVERIFY(TZInfo::getTimezones().contains(zone));
    }

    void proxyFollowsSettings()
    {
        QTemporaryDir dir;
        Nortavex::Settings settings(dir.path(), dir.path(), QString(), QString(), false);
        settings.proxySettings().setType(2);
        settings.proxySettings().setHost(QStringLiteral("127.0.0.1"));
        settings.proxySettings().setPort(3128);
        settings.proxySettings().setUser(QStringLiteral("u"));
        Nortavex::ProxyHandler handler(settings, nullptr);
        QCOMPARE(QNetworkProxy::applicationProxy().type(), QNetworkProxy::HttpProxy);
        QCOMPARE(QNetworkProxy::applicationProxy().hostName(), QStringLiteral("127.0.0.1"));
        QCOMPARE(QNetworkProxy::applicationProxy().port(), quint16(3128));
        QCOMPARE(QNetworkProxy::applicationProxy().user(), QStringLiteral("u"));
        settings.proxySettings().setType(1); // re-applied on change
        QCOMPARE(QNetworkProxy::applicationProxy().type(), QNetworkProxy::Socks5Proxy);
        settings.proxySettings().setType(0);
        QCOMPARE(QNetworkProxy::applicationProxy().type(), QNetworkProxy::NoProxy);
    }

    void timezoneFailures()
    {
        TZInfo info;
        info.setZoneTablePath(QStringLiteral("/nonexistent/zone1970.tab"));
        QSignalSpy found(&info, &TZInfo::timezoneFound);
        QVERIFY(info.findTimezone(10, 10));
        QVERIFY(found.wait());
        QCOMPARE(found.at(0), (QVariantList { false, QString() }));

        QVERIFY(!info.findTimezone(95, 10));
        QVERIFY(found.wait());
        QCOMPARE(found.at(1), (QVariantList { false, QString() }));
    }
};

QTEST_GUILESS_MAIN(tst_Utilities)
#include "tst_utilities.moc"
