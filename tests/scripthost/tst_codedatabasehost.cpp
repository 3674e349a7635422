// The IR code database host of the installation file: unset by default, written beside the
// other installation keys, and cleared again.

#include "shared/settings.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

using namespace Nortavex;

class TstCodeDatabaseHost : public QObject
{
    Q_OBJECT

private slots:
    void roundTrip()
    {
        QTemporaryDir dir;
        const QString app = dir.filePath(QStringLiteral("app"));
        QDir().mkpath(app);
        QFile install(QDir(app).filePath(Settings::installationFileName()));
        QVERIFY(install.open(QIODevice::WriteOnly));
        install.write("{\"defaultComPassword\": \"kept\"}");
        install.close();
        Settings settings(
            app, dir.filePath(QStringLiteral("data")), QStringLiteral("h"), QStringLiteral("u"), true);
        QCOMPARE(settings.irCodeDatabaseHost(), QString());
        QVERIFY(settings.setIrCodeDatabaseHost(QStringLiteral("127.0.0.1:8123")));
        QCOMPARE(settings.irCodeDatabaseHost(), QStringLiteral("127.0.0.1:8123"));
        QCOMPARE(Settings::defaultComPassword(app), QStringLiteral("kept"));
        QVERIFY(settings.setIrCodeDatabaseHost(QString()));
        QCOMPARE(settings.irCodeDatabaseHost(), QString());
        QCOMPARE(Settings::defaultComPassword(app), QStringLiteral("kept"));
    }

    void noInstallationFile()
    {
        QTemporaryDir dir;
        Settings settings(dir.filePath(QStringLiteral("app")), dir.filePath(QStringLiteral("data")),
            QStringLiteral("h"), QStringLiteral("u"), true);
        QCOMPARE(settings.irCodeDatabaseHost(), QString());
    }
};

QTEST_MAIN(TstCodeDatabaseHost)
#include "tst_codedatabasehost.moc"
