/*
 * Checks how QtServiceController turns a service name into a systemd unit name and how it reads
 * what systemctl prints. initTestCase points PATH at a temporary directory for the whole run and
 * cleanupTestCase restores it. In between, installFakeSystemctl puts a shell script there whose
 * output and exit code the test chooses and which logs its arguments. The directory is shared by
 * the tests, so one that needs a particular answer installs it first, and the one that needs no
 * systemctl removes it.
 */
#include "qtservice/qtservicecontroller.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

// The controller asks "systemctl" from PATH. The tests put a stand-in there that prints a canned
// answer and records its arguments, so the real service manager is never asked.
class tst_QtServiceController : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();

    void unitName_data();
    void unitName();
    void answers_data();
    void answers();
    void asksTheUnitOfItsName();
    void noServiceManager();

private:
    void writeFile(const QString& name, const QByteArray& content, bool executable = false);
    void installFakeSystemctl(const QByteArray& answer, int exitCode);

    QTemporaryDir m_dir;
    QByteArray m_savedPath;
};

void tst_QtServiceController::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_savedPath = qgetenv("PATH");
    // Only the stand-ins can be found: no real systemctl runs in these tests.
    qputenv("PATH", m_dir.path().toLocal8Bit());
}

void tst_QtServiceController::cleanupTestCase()
{
    qputenv("PATH", m_savedPath);
}

void tst_QtServiceController::writeFile(const QString& name, const QByteArray& content, bool executable)
{
    // The check macros return from this helper only. A failed write marks the running test as
    // failed, but the caller still goes on to its next statement.
    QFile file(m_dir.filePath(name));
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(content), qint64(content.size()));
    // Closing flushes the content and gives up the write handle. Linux refuses to execute a file
    // that is still open for writing.
    file.close();
    if (executable)
        QVERIFY(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
}

void tst_QtServiceController::installFakeSystemctl(const QByteArray& answer, int exitCode)
{
    // The answer lives in a file of its own, so line breaks or an empty answer need no quoting in
    // the script.
    writeFile(QStringLiteral("answer"), answer);
    // Arguments are appended one per line, so several calls build up one log in call order. cat
    // needs its full path because PATH holds nothing but the temporary directory; printf and exit
    // are built into the shell.
    QByteArray script = "#!/bin/sh\n"
                        "for a in \"$@\"; do printf '%s\\n' \"$a\"; done >> 'DIR/arguments'\n"
                        "/bin/cat 'DIR/answer'\n"
                        "exit CODE\n";
    // CODE is filled in before DIR, so a directory path that happens to contain those letters is
    // not altered.
    script.replace("CODE", QByteArray::number(exitCode)).replace("DIR", m_dir.path().toLocal8Bit());
    writeFile(QStringLiteral("systemctl"), script, true);
    // The script only appends, so the log of an earlier install has to go. The result is ignored
    // because there may be no log yet.
    QFile::remove(m_dir.filePath(QStringLiteral("arguments")));
}

void tst_QtServiceController::unitName_data()
{
    QTest::addColumn<QString>("serviceName");
    QTest::addColumn<QString>("unit");
    // The rows pin the naming rule: letters become lower case, a run of other characters becomes
    // one dash, dashes at either end vanish, and ".service" is added. In the next row the five
    // characters between a and b give a single dash.
    QTest::newRow("product") << QStringLiteral("Nortavex Zandor 6")
                             << QStringLiteral("nortavex-zandor-6.service");
    QTest::newRow("runs collapse") << QStringLiteral("a  /\\ b") << QStringLiteral("a-b.service");
    QTest::newRow("edges trimmed") << QStringLiteral(" ;x; ") << QStringLiteral("x.service");
    QTest::newRow("no path tricks") << QStringLiteral("../../etc/x") << QStringLiteral("etc-x.service");
    // The umlaut counts as a separator and leaves a dash behind; it is not turned into a plain
    // letter.
    QTest::newRow("non-ascii dropped") << QStringLiteral("Zändor") << QStringLiteral("z-ndor.service");
    // With no letter or digit left the result is empty, not a bare ".service".
    QTest::newRow("nothing usable") << QStringLiteral(" -- ") << QString();
}

void tst_QtServiceController::unitName()
{
    QFETCH(QString, serviceName);
    QFETCH(QString, unit);
    QCOMPARE(QtServiceController::unitName(serviceName), unit);
}

void tst_QtServiceController::answers_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<bool>("installed");
    QTest::addColumn<bool>("running");

    QTest::newRow("installed, running")
        << QByteArray("LoadState=loaded\nActiveState=active\n") << 0 << true << true;
    QTest::newRow("installed, stopped")
        << QByteArray("LoadState=loaded\nActiveState=inactive\n") << 0 << true << false;
    // A failed unit still counts as installed, because that depends on LoadState alone.
    QTest::newRow("installed, failed")
        << QByteArray("LoadState=loaded\nActiveState=failed\n") << 0 << true << false;
    QTest::newRow("reloading runs") << QByteArray("LoadState=loaded\nActiveState=reloading\n") << 0 << true
                                    << true;
    QTest::newRow("not installed") << QByteArray("LoadState=not-found\nActiveState=inactive\n") << 0 << false
                                   << false;
    QTest::newRow("masked") << QByteArray("LoadState=masked\nActiveState=inactive\n") << 0 << false << false;
    // A non-zero exit code outweighs the text, even when the text would mean installed and
    // running.
    QTest::newRow("manager refuses") << QByteArray("LoadState=loaded\nActiveState=active\n") << 1 << false
                                     << false;
    QTest::newRow("empty answer") << QByteArray() << 0 << false << false;
    QTest::newRow("value is not a prefix match")
        << QByteArray("LoadState=loadedX\nActiveState=activeX\n") << 0 << false << false;
    // Keys are compared whole as well: LoadStateX does not answer for LoadState.
    QTest::newRow("other keys only") << QByteArray("Id=x.service\nLoadStateX=loaded\n") << 0 << false
                                     << false;
}

void tst_QtServiceController::answers()
{
    QFETCH(QByteArray, answer);
    QFETCH(int, exitCode);
    QFETCH(bool, installed);
    QFETCH(bool, running);

    // The script prints the same text whichever property is asked for, so each query has to find
    // its own key in it.
    installFakeSystemctl(answer, exitCode);
    const QtServiceController controller;
    QCOMPARE(controller.isInstalled(), installed);
    QCOMPARE(controller.isRunning(), running);
}

void tst_QtServiceController::asksTheUnitOfItsName()
{
    installFakeSystemctl("LoadState=loaded\nActiveState=active\n", 0);
    const QtServiceController controller;
    QCOMPARE(controller.serviceName(), QStringLiteral("Nortavex Zandor 6"));
    QVERIFY(controller.isInstalled());
    QVERIFY(controller.isRunning());

    QFile arguments(m_dir.filePath(QStringLiteral("arguments")));
    QVERIFY(arguments.open(QIODevice::ReadOnly));
    // Each query makes one call for one property, in the order asked above. The "--" ends the
    // options, so the unit name cannot be taken for one. The final empty entry comes from
    // splitting after the last line break.
    const QList<QByteArray> expected { "show", "--property=LoadState", "--", "nortavex-zandor-6.service",
        "show", "--property=ActiveState", "--", "nortavex-zandor-6.service", "" };
    QCOMPARE(arguments.readAll().split('\n'), expected);
}

void tst_QtServiceController::noServiceManager()
{
    // When this test runs alone no script was ever installed, so a failed removal is fine as long
    // as the file does not exist.
    QVERIFY(QFile::remove(m_dir.filePath(QStringLiteral("systemctl")))
        || !QFile::exists(m_dir.filePath(QStringLiteral("systemctl"))));
    const QtServiceController controller(QStringLiteral("Nortavex Zandor 6"));
    // With nothing to start, both queries answer false.
    QVERIFY(!controller.isInstalled());
    QVERIFY(!controller.isRunning());
}

QTEST_GUILESS_MAIN(tst_QtServiceController)
#include "tst_qtservicecontroller.moc"
