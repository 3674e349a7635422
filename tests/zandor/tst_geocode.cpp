#include "geocode.h"
#include "mappeer.h"

#include <QSignalSpy>
#include <QUrlQuery>
#include <QtTest>

Q_DECLARE_METATYPE(QList<QStringList>)

// The reverse geocoder against a service on 127.0.0.1 answering with the files of data/geocode.
class tst_Geocode : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void request_data();
    void request();
    void answers_data();
    void answers();
    void nothingListening();

private:
    std::unique_ptr<MapPeer> m_peer;
};

void tst_Geocode::init()
{
    m_peer = std::make_unique<MapPeer>();
    QVERIFY(m_peer->start());
    m_peer->geocodeFile = QStringLiteral("types_as_text.json");
}

void tst_Geocode::request_data()
{
    QTest::addColumn<double>("latitude");
    QTest::addColumn<double>("longitude");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("latlng");

    QTest::newRow("New York") << 40.7128 << -74.0059 << ""
                              << "40.7128,-74.0059";
    QTest::newRow("six significant digits") << 51.507351 << -0.12776 << ""
                                            << "51.5074,-0.12776";
    QTest::newRow("with a key") << -33.8688 << 151.2093 << "k&y=1 2"
                                << "-33.8688,151.209";
}

void tst_Geocode::request()
{
    QFETCH(double, latitude);
    QFETCH(double, longitude);
    QFETCH(QString, key);
    QFETCH(QString, latlng);

    Geocode geocode;
    geocode.setServer(m_peer->url(QStringLiteral("/")), key);
    QSignalSpy found(&geocode, &Geocode::foundReverse);
    geocode.reverseLookup(latitude, longitude);
    QVERIFY(found.wait());

    const ZandorTest::HttpRequest request = m_peer->requests().value(0);
    QCOMPARE(request.method, QByteArray("GET"));
    const QUrl target(QString::fromLatin1(request.target));
    QCOMPARE(target.path(), QStringLiteral("/maps/api/geocode/json"));
    const QUrlQuery query(target);
    QCOMPARE(query.queryItemValue(QStringLiteral("latlng"), QUrl::FullyDecoded), latlng);
    QCOMPARE(query.queryItemValue(QStringLiteral("sensor")), QStringLiteral("false"));
    QCOMPARE(query.queryItemValue(QStringLiteral("key"), QUrl::FullyDecoded), key);
    QCOMPARE(query.hasQueryItem(QStringLiteral("key")), !key.isEmpty());
    QCOMPARE(request.header("User-Agent"), QByteArray("Zandor6/6.0.0.94"));
}

void tst_Geocode::answers_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QList<QStringList>>("places");
    QTest::addColumn<QStringList>("debugLines");

    const QString prefix = QStringLiteral("Geocode::requestCompleted / ");
    QTest::newRow("two street addresses")
        << "two_street_addresses.json"
        << QList<QStringList> { { "New York", "New York", "United States" },
               // A short name stands in for a missing long one; a country without a name is passed over.
               { "Jersey City", "New Jersey", "United States" } }
        << QStringList { prefix + "Entry without street_address." };
    QTest::newRow("types as one text")
        << "types_as_text.json" << QList<QStringList> { { "Reykjavik", "", "Iceland" } } << QStringList();
    QTest::newRow("no locality") << "no_locality.json"
                                 << QList<QStringList> { { "", "Southern Region", "Iceland" } }
                                 << QStringList { prefix + "Entry without street_address." };
    QTest::newRow("no country") << "no_country.json" << QList<QStringList>()
                                << QStringList { prefix + "entry without address_Component.",
                                       prefix + "Entry without types.", prefix + "no results found" };
    QTest::newRow("zero results") << "zero_results.json" << QList<QStringList>()
                                  << QStringList { prefix + "wrong status. ZERO_RESULTS" };
    QTest::newRow("bad json") << "bad_json.json" << QList<QStringList>()
                              << QStringList { prefix + "parse failed." };
    QTest::newRow("no status") << "no_status.json" << QList<QStringList>()
                               << QStringList { prefix + "no status." };
    QTest::newRow("no results") << "no_results_key.json" << QList<QStringList>()
                                << QStringList { prefix + "no results." };
    QTest::newRow("server error: no debug line") << "missing.json" << QList<QStringList>() << QStringList();
}

void tst_Geocode::answers()
{
    QFETCH(QString, file);
    QFETCH(QList<QStringList>, places);
    QFETCH(QStringList, debugLines);

    m_peer->geocodeFile = file;
    Geocode geocode;
    geocode.setServer(m_peer->url(QStringLiteral("/")));
    QSignalSpy found(&geocode, &Geocode::foundReverse);
    QSignalSpy failed(&geocode, &Geocode::lookupFailed);
    for (const QString& line : debugLines)
        QTest::ignoreMessage(QtDebugMsg, qPrintable(line));
    geocode.reverseLookup(64.1466, -21.9426);
    QTRY_VERIFY(found.count() + failed.count() > 0);
    // Anything more would have come with the same answer.
    QCoreApplication::processEvents();

    QList<QStringList> seen;
    for (const QList<QVariant>& signal : found)
        seen << QStringList { signal.at(0).toString(), signal.at(1).toString(), signal.at(2).toString() };
    QCOMPARE(seen, places);
    QCOMPARE(failed.count(), places.isEmpty() ? 1 : 0);
}

void tst_Geocode::nothingListening()
{
    const QString address = m_peer->url(QStringLiteral("/"));
    m_peer.reset();
    Geocode geocode;
    geocode.setServer(address);
    QSignalSpy failed(&geocode, &Geocode::lookupFailed);
    geocode.reverseLookup(1, 2);
    QVERIFY(failed.wait());
    QCOMPARE(failed.count(), 1);
}

QTEST_MAIN(tst_Geocode)
#include "tst_geocode.moc"
