// The program itself with an in-process back end, started by a test in a home of its own with
// a chosen password and run limit, and a front end that logs in to it with that password. The
// test defines ZANDOR6_PROGRAM, the program's path.
#pragma once

#include "programhome.h"
#include "shared/settings.h"
#include "wirepeer.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QVariantMap>
#include <QtTest>

namespace ZandorTest
{

const QString ProgramPassword = QStringLiteral("chosen-by-the-user");

// A front end logging in with the user's password, waiting as long for the greeting as for the
// answer.
class ProgramPeer : public WirePeer
{
public:
    int login(int timeoutMs) { return WirePeer::login(ProgramPassword, timeoutMs, timeoutMs); }
    static QByteArray request(const QString& topic, const QString& operation, const QByteArray& bytes)
    {
        return frame(topic, operation, bytes);
    }
};

// The program with an in-process back end, in a home of its own. Every wait on it ends at its
// bound or at once when the program has ended; a test that fails shows the program's last
// output.
class Program
{
public:
    QTemporaryDir home;
    QProcess process;
    QByteArray output;
    quint16 port = 0;
    // Engine settings stored before the start, beside the run limit.
    QVariantMap settings;

    Program()
    {
        QObject::connect(&process, &QProcess::readyRead, [this] { output += process.readAll(); });
    }

    QString dataDir() const { return home.filePath(QStringLiteral("data/Nortavex/Zandor 6")); }

    // Starts the program and waits until its back end listens: true with `port` set. It is asked
    // for any free port unless the test names one. False when the program ended first or said
    // nothing within the bound; failure() then tells what it did say.
    bool start(int runLimitMs, quint16 askedPort = 0, int timeoutMs = 60000)
    {
        for (const char* dir : { "runtime", "data", "config" })
            QDir().mkpath(home.filePath(QLatin1String(dir)));
        QFile::setPermissions(home.filePath(QStringLiteral("runtime")),
            QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QDir().mkpath(dataDir());
        {
            Nortavex::Settings stored(QFileInfo(QStringLiteral(ZANDOR6_PROGRAM)).absolutePath(), dataDir(),
                QStringLiteral("testhost"), QStringLiteral("tester"), true);
            stored.setValue(QStringLiteral("luaRunLimitMs"), runLimitMs);
            stored.setValue(QStringLiteral("luaMemoryLimitMiB"), 1024);
            // Any free port, whether the start's --port= or the stored one is in force.
            stored.setZandorComPort(askedPort);
            for (auto it = settings.constBegin(); it != settings.constEnd(); ++it)
                stored.setValue(it.key(), it.value());
        }
        port = 0;
        process.setProcessEnvironment(ZandorTest::programEnvironment(home));
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(QStringLiteral(ZANDOR6_PROGRAM),
            { QStringLiteral("--inproc"), QStringLiteral("--port=%1").arg(askedPort),
                QStringLiteral("--password=") + ProgramPassword });
        QDeadlineTimer deadline(timeoutMs);
        if (!process.waitForStarted(int(qMax<qint64>(1, deadline.remainingTime()))))
            return false;
        while ((port = listeningPort(output)) == 0) {
            if (process.state() == QProcess::NotRunning || deadline.hasExpired())
                return false;
            process.waitForReadyRead(int(qBound<qint64>(1, deadline.remainingTime(), 100)));
        }
        return true;
    }

    // Waits until `done` holds: false at the bound, or at once when the program has ended (and
    // `done` does not hold). Each try of `done` must itself be quick.
    template <typename Condition> bool waitFor(Condition done, int timeoutMs)
    {
        return QTest::qWaitFor([&] { return done() || process.state() == QProcess::NotRunning; }, timeoutMs)
            && done();
    }

    // Whether the program ended within the bound (its output read to the end).
    bool waitForExit(int timeoutMs)
    {
        const bool ended = process.state() == QProcess::NotRunning || process.waitForFinished(timeoutMs);
        output += process.readAll();
        return ended;
    }

    // For a failure's message: whether the program runs or how it ended, and what it said last.
    QByteArray failure()
    {
        if (process.state() != QProcess::NotRunning)
            process.waitForReadyRead(0);
        output += process.readAll();
        QByteArray state;
        if (process.state() != QProcess::NotRunning)
            state = "the program runs";
        else if (process.exitStatus() == QProcess::CrashExit)
            state = "the program crashed or was killed";
        else
            state = "the program ended with status " + QByteArray::number(process.exitCode());
        return state + "; its last output:\n" + output.right(3000);
    }

    ~Program()
    {
        if (QTest::currentTestFailed())
            qInfo().noquote() << failure();
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(10000);
        }
    }
};

} // namespace ZandorTest
