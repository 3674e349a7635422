// The program itself with an in-process back end, started by a test in a home of its own with
// a chosen password and run limit, and a front end that logs in to it with that password. The
// test defines ZANDOR6_PROGRAM, the program's path.
#pragma once

#include "programhome.h"
#include "shared/settings.h"
#include "wirepeer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QVariantMap>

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

// The program with an in-process back end, in a home of its own.
class Program
{
public:
    QTemporaryDir home;
    QProcess process;
    QByteArray output;
    quint16 port = 0;
    // Engine settings stored before the start, beside the run limit.
    QVariantMap settings;

    QString dataDir() const { return home.filePath(QStringLiteral("data/Nortavex/Zandor 6")); }

    bool start(int runLimitMs)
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
            for (auto it = settings.constBegin(); it != settings.constEnd(); ++it)
                stored.setValue(it.key(), it.value());
        }
        port = ZandorTest::freeTcpPort();
        process.setProcessEnvironment(ZandorTest::programEnvironment(home));
        process.setProcessChannelMode(QProcess::MergedChannels);
        QObject::connect(&process, &QProcess::readyRead, [this] { output += process.readAll(); });
        process.start(QStringLiteral(ZANDOR6_PROGRAM),
            { QStringLiteral("--inproc"), QStringLiteral("--port=%1").arg(port),
                QStringLiteral("--password=") + ProgramPassword });
        return process.waitForStarted(10000);
    }

    ~Program()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(10000);
        }
    }
};

} // namespace ZandorTest
