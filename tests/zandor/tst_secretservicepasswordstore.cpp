#include "secretservicepasswordstore.h"

#include <QTemporaryDir>
#include <QtTest>

// Without a reachable Secret Service nothing is stored and nothing is found; the caller then
// does not remember the password.
class tst_SecretServicePasswordStore : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

private slots:
    void initTestCase()
    {
        qputenv("DBUS_SESSION_BUS_ADDRESS",
            QByteArray("unix:path=") + m_dir.filePath(QStringLiteral("no-bus")).toLocal8Bit());
        qunsetenv("DISPLAY");
    }

    void unreachableStoreRefuses()
    {
        SecretServicePasswordStore store;
        QVERIFY(!store.store(QStringLiteral("secret")));
        QString password = QStringLiteral("untouched");
        QVERIFY(!store.lookup(&password));
        QCOMPARE(password, QStringLiteral("untouched"));
        store.clear();
    }
};

QTEST_GUILESS_MAIN(tst_SecretServicePasswordStore)
#include "tst_secretservicepasswordstore.moc"
