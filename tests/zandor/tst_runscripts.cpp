// The README's two commands as a newcomer meets them, with no terminal (as in CI): the scripts of
// this checkout run on a small stand-in project, so that a build happens and the test stays quick.

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

namespace
{

bool writeFile(const QString& path, const QByteArray& text, bool executable)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(text) != text.size())
        return false;
    file.close();
    return !executable || file.setPermissions(file.permissions() | QFileDevice::ExeOwner);
}

} // namespace

class tst_RunScripts : public QObject
{
    Q_OBJECT

private slots:
    void firstBuildSaysWhatItDoes_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QString>("buildFolder");
        QTest::addColumn<QString>("doneLine");
        QTest::addColumn<QString>("lastLine");
        QTest::newRow("run.sh") << "run.sh"
                                << "build/release"
                                << "Build done. Starting Zandor 6 from %1/bin/zandor6"
                                << "started: --inproc --probe";
        QTest::newRow("test.sh") << "test.sh"
                                 << "build/test"
                                 << "Build done. Running the tests from %1"
                                 << "Total Test time";
    }

    void firstBuildSaysWhatItDoes()
    {
        QFETCH(QString, script);
        QFETCH(QString, buildFolder);
        QFETCH(QString, doneLine);
        QFETCH(QString, lastLine);

        QTemporaryDir root;
        QVERIFY(root.isValid());
        QVERIFY(QDir(root.path()).mkpath(QStringLiteral("scripts")));
        for (const char* name : { "run.sh", "test.sh", "build.sh" }) {
            QFile source(QStringLiteral(ZANDOR_SOURCE_DIR "/scripts/") + QLatin1String(name));
            QVERIFY(source.open(QIODevice::ReadOnly));
            QVERIFY(writeFile(
                root.filePath(QStringLiteral("scripts/") + QLatin1String(name)), source.readAll(), true));
        }
        // Installing packages is not this test's business.
        QVERIFY(
            writeFile(root.filePath(QStringLiteral("scripts/install-deps.sh")), "#!/bin/sh\nexit 0\n", true));
        for (const char* name : { "CMakeLists.txt", "main.c", "waitforprogress.sh" })
            QVERIFY(QFile::copy(QStringLiteral(ZANDOR_TEST_DATA_DIR "/standin/") + QLatin1String(name),
                root.filePath(QLatin1String(name))));

        // The build folder exists already, as after an earlier configure.
        const QString build = root.filePath(buildFolder);
        QProcess configure;
        configure.setProcessChannelMode(QProcess::MergedChannels);
        configure.start(QStringLiteral("cmake"),
            { QStringLiteral("-S"), root.path(), QStringLiteral("-B"), build, QStringLiteral("-G"),
                QStringLiteral("Ninja") });
        QVERIFY2(configure.waitForFinished(120000), configure.readAll().constData());
        QVERIFY2(configure.exitCode() == 0, configure.readAll().constData());

        // One step of the build waits until this test has read a progress line: progress that only
        // came at the end would stop the build there.
        const QString progressSeen = root.filePath(QStringLiteral("progress-seen"));
        QProcess run;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("NINJA_STATUS"));
        env.insert(QStringLiteral("ZANDOR_STANDIN_PROGRESS_SEEN"), progressSeen);
        run.setProcessEnvironment(env);
        run.setProcessChannelMode(QProcess::MergedChannels);
        run.setStandardInputFile(QProcess::nullDevice());
        run.start(root.filePath(QStringLiteral("scripts/") + script), { QStringLiteral("--probe") });
        QByteArray bytes;
        // The stand-in's build is a few steps: a script that is still at it by then is stuck.
        QDeadlineTimer deadline(180000);
        while (run.state() != QProcess::NotRunning || run.bytesAvailable() > 0) {
            QVERIFY2(!deadline.hasExpired(), bytes.constData());
            run.waitForReadyRead(1000);
            bytes += run.readAll();
            if (!QFile::exists(progressSeen) && bytes.contains("Building: ")) {
                QFile seen(progressSeen);
                QVERIFY(seen.open(QIODevice::WriteOnly));
            }
        }
        const QString output = QString::fromLocal8Bit(bytes);
        QVERIFY2(run.exitStatus() == QProcess::NormalExit && run.exitCode() == 0, qPrintable(output));
        const QStringList lines = output.split(QLatin1Char('\n'), Qt::SkipEmptyParts);

        // First the line on what a first build means, before any progress.
        const int firstBuild = lines.indexOf(QRegularExpression(
            QStringLiteral(".*The first build compiles everything and takes several minutes.*")));
        QVERIFY2(firstBuild >= 0, qPrintable(output));
        const QRegularExpression progress(QStringLiteral("^Building: (\\d+)%$"));
        const int firstProgress = lines.indexOf(progress);
        QVERIFY2(firstProgress > firstBuild, qPrintable(output));

        // Progress as a few percentage lines, rising to 100, and not one line per step.
        int last = -1;
        int progressLines = 0;
        for (const QString& line : lines) {
            const QRegularExpressionMatch match = progress.match(line);
            if (match.hasMatch()) {
                const int percent = match.captured(1).toInt();
                QVERIFY2(percent > last, qPrintable(output));
                last = percent;
                ++progressLines;
            }
            QVERIFY2(!line.contains(QStringLiteral("Building C object")), qPrintable(output));
            QVERIFY2(!line.contains(QStringLiteral("Linking C executable")), qPrintable(output));
        }
        QCOMPARE(last, 100);
        QVERIFY(progressLines <= 11);

        // Then where the program (or the test run) starts from.
        const int done = lines.indexOf(doneLine.arg(build));
        QVERIFY2(done > firstProgress, qPrintable(output));
        QVERIFY2(lines.last().startsWith(lastLine), qPrintable(output));
    }
};

QTEST_MAIN(tst_RunScripts)
#include "tst_runscripts.moc"
