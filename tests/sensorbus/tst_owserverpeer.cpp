// The DS2480B emulator checked once against an independent implementation: Debian's owserver,
// attached to the emulator's pseudo-terminal, must list the modelled ROM ids and read the
// modelled temperature.

#include "ds2480emulator.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QtTest>

class TestOwserverPeer : public QObject
{
    Q_OBJECT

private:
    static QString run(const QString& program, const QStringList& arguments)
    {
        QProcess p;
        p.start(program, arguments);
        if (!p.waitForFinished(10000) || p.exitCode() != 0)
            return QString();
        return QString::fromUtf8(p.readAllStandardOutput());
    }

private slots:
    void listsAndReads()
    {
        const QString owserver = QStandardPaths::findExecutable(QStringLiteral("owserver"));
        const QString owdir = QStandardPaths::findExecutable(QStringLiteral("owdir"));
        const QString owread = QStandardPaths::findExecutable(QStringLiteral("owread"));
        if (owserver.isEmpty() || owdir.isEmpty() || owread.isEmpty())
            QSKIP("owserver and ow-shell are not installed");

        Ds2480Emulator emulator;
        emulator.bus().add(std::unique_ptr<OneWireSlave>(new DS18S20Model(0x123456, 21.5)));
        emulator.bus().add(std::unique_ptr<OneWireSlave>(new DS18S20Model(0x000001, -10.25)));
        emulator.start();

        quint16 port = 0;
        {
            QTcpServer probe;
            QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
            port = probe.serverPort();
        }
        const QString address = QStringLiteral("127.0.0.1:%1").arg(port);
        QProcess server;
        server.start(owserver,
            { QStringLiteral("--foreground"), QStringLiteral("-d"), emulator.portName(), QStringLiteral("-p"),
                address });
        QVERIFY(server.waitForStarted(5000));

        QString listing;
        QTRY_VERIFY_WITH_TIMEOUT(
            (listing = run(owdir, { QStringLiteral("-s"), address, QStringLiteral("/") })).contains("/10."),
            60000);
        QVERIFY2(listing.contains(QLatin1String("/10.563412000000")), qPrintable(listing));
        QVERIFY2(listing.contains(QLatin1String("/10.010000000000")), qPrintable(listing));
        QCOMPARE(
            run(owread, { QStringLiteral("-s"), address, QStringLiteral("/10.563412000000/temperature") })
                .trimmed()
                .toDouble(),
            21.5);
        QCOMPARE(
            run(owread, { QStringLiteral("-s"), address, QStringLiteral("/10.010000000000/temperature") })
                .trimmed()
                .toDouble(),
            -10.25);
        server.terminate();
        QVERIFY(server.waitForFinished(5000));
    }
};

QTEST_GUILESS_MAIN(TestOwserverPeer)
#include "tst_owserverpeer.moc"
