// Starting programs, documents and addresses: a bare program name found on PATH, documents through
// the desktop's opener (xdg-open) with associations of this test's own, and what cannot be
// started. The opener's associations and its fallbacks are confined to temporary folders.

#include "displayfixture.h"

#include "desktop/windows.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

class TstShellExecute : public QObject
{
    Q_OBJECT

    ZandorTest::DisplayFixture m_display;
    QTemporaryDir m_dir;

    QString path(const QString& name) const { return m_dir.filePath(name); }

    void write(const QString& name, const QByteArray& content, bool executable = false)
    {
        QFile file(path(name));
        QVERIFY(QDir().mkpath(QFileInfo(file).path()));
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
        file.close();
        if (executable)
            QVERIFY(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }

    QString marker() const
    {
        QFile file(path(QStringLiteral("marker")));
        return file.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(file.readAll()).trimmed() : QString();
    }

private slots:
    void initTestCase()
    {
        QString error;
        QVERIFY2(m_display.start(&error), qPrintable(error));
        QVERIFY(m_dir.isValid());
        // One program that writes its arguments down, reachable by name and as a document handler.
        const QByteArray probe
            = "#!/bin/sh\necho \"$@\" > '" + QFile::encodeName(path(QStringLiteral("marker"))) + "'\n";
        write(QStringLiteral("bin/zandorlaunchprobe"), probe, true);
        write(QStringLiteral("data/applications/zandorprobe.desktop"),
            "[Desktop Entry]\nType=Application\nName=Probe\nExec="
                + QFile::encodeName(path("bin/zandorlaunchprobe")) + " %f\nMimeType=text/plain;\n");
        write(QStringLiteral("data/applications/zandorfail.desktop"),
            "[Desktop Entry]\nType=Application\nName=Fail\nExec=/bin/false %f\nMimeType=text/html;\n");
        write(QStringLiteral("config/mimeapps.list"),
            "[Default Applications]\ntext/plain=zandorprobe.desktop\ntext/html=zandorfail.desktop\n");
        QVERIFY(QDir().mkpath(path(QStringLiteral("dirs"))));
        write(QStringLiteral("doc.txt"), "plain text\n");
        write(QStringLiteral("page.html"), "<html><body>page</body></html>\n");
        write(QStringLiteral("blob.zzq"), QByteArray("\x00\x01\x02\x03\xff\xfe", 6));
        qputenv("PATH", QFile::encodeName(path(QStringLiteral("bin"))) + ':' + qgetenv("PATH"));
        qputenv("XDG_DATA_HOME", QFile::encodeName(path(QStringLiteral("data"))));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(path(QStringLiteral("config"))));
        qputenv("XDG_DATA_DIRS", QFile::encodeName(path(QStringLiteral("dirs"))));
        // The opener's plain mode, with no browser named to fall back on.
        qunsetenv("XDG_CURRENT_DESKTOP");
        qunsetenv("DESKTOP_SESSION");
        qunsetenv("BROWSER");
    }

    void start_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("parameters");
        QTest::addColumn<bool>("started");
        QTest::addColumn<int>("error");
        QTest::addColumn<QString>("written");

        QTest::newRow("bare name on PATH") << "zandorlaunchprobe"
                                           << "one \"two three\"" << true << 0 << "one two three";
        QTest::newRow("bare name nowhere")
            << "zandor-no-such-program" << QString() << false << int(ERROR_FILE_NOT_FOUND) << QString();
        QTest::newRow("missing document")
            << "@missing.txt" << QString() << false << int(ERROR_FILE_NOT_FOUND) << QString();
        QTest::newRow("document with a handler") << "@doc.txt" << QString() << true << 0 << "@doc.txt";
        QTest::newRow("document whose handler fails")
            << "@page.html" << QString() << false << int(ERROR_NO_ASSOCIATION) << QString();
        QTest::newRow("document of no known kind")
            << "@blob.zzq" << QString() << false << int(ERROR_NO_ASSOCIATION) << QString();
        QTest::newRow("address nobody opens")
            << "zandorx://nothing/here" << QString() << false << int(ERROR_NO_ASSOCIATION) << QString();
    }

    void start()
    {
        QFETCH(QString, file);
        QFETCH(QString, parameters);
        QFETCH(bool, started);
        QFETCH(int, error);
        QFETCH(QString, written);
        // "@" stands for this test's folder.
        file.replace(QLatin1Char('@'), m_dir.path() + QLatin1Char('/'));
        written.replace(QLatin1Char('@'), m_dir.path() + QLatin1Char('/'));
        QFile::remove(path(QStringLiteral("marker")));

        qint64 pid = -1;
        const BOOL ok = ShellExecuteEx(QString(), file, parameters, m_dir.path(), SW_SHOWNORMAL, &pid);
        QCOMPARE(bool(ok), started);
        if (!started) {
            QCOMPARE(int(GetLastError()), error);
            QVERIFY(marker().isEmpty());
            return;
        }
        QVERIFY(pid > 0);
        QTRY_COMPARE(marker(), written);
    }

    void programWithAWindowByName()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("xterm")).isEmpty())
            QSKIP("xterm is not installed");
        qint64 pid = 0;
        QVERIFY(ShellExecuteEx(QString(), QStringLiteral("xterm"),
            QStringLiteral("-title \"Started by name\""), QString(), SW_SHOWNORMAL, &pid));
        QVERIFY(pid > 0);
        QString found;
        QTRY_VERIFY_WITH_TIMEOUT(
            !(found = m_display.run(QStringLiteral("xdotool"),
                  { QStringLiteral("search"), QStringLiteral("--pid"), QString::number(pid) }))
                 .trimmed()
                 .isEmpty(),
            15000);
        QCOMPARE(GetWindowText(found.section(QLatin1Char('\n'), 0, 0).trimmed().toUInt()),
            QStringLiteral("Started by name"));
        ::kill(pid_t(pid), SIGTERM);
    }
};

QTEST_GUILESS_MAIN(TstShellExecute)
#include "tst_shellexecute.moc"
