// The program as a busy home runs it: events at a steady rate through the wire with new texts
// among them, front ends coming and going, then a termination signal. The window stays
// connected throughout, the registered kinds stay at their bound, memory does not grow after
// the warm-up, and the exit takes the normal path.
//
// A short form runs in CI; ZANDOR_LONGRUN_SECONDS (and ZANDOR_LONGRUN_RATE, events a second)
// run the long one by hand, for example 1800 seconds at 2000 events a second.

#include "programhome.h"
#include "wirepeer.h"

#include "shared/event.h"
#include "shared/settings.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTimer>
#include <QtTest>

#include <csignal>

using namespace Nortavex;

namespace
{
const QString Password = QStringLiteral("busy-home");

int setting(const char* name, int fallback)
{
    bool ok = false;
    const int value = qEnvironmentVariableIntValue(name, &ok);
    return ok && value > 0 ? value : fallback;
}

// Resident memory of a process in KiB, 0 when it cannot be read.
qint64 residentKiB(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return 0;
}

// Least-squares slope of (seconds, KiB) samples, in MiB an hour.
double slopeMiBPerHour(const QVector<QPair<double, double>>& samples)
{
    const int n = samples.size();
    if (n < 2)
        return 0;
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (const auto& s : samples) {
        sx += s.first;
        sy += s.second;
        sxx += s.first * s.first;
        sxy += s.first * s.second;
    }
    const double d = n * sxx - sx * sx;
    return d == 0 ? 0 : (n * sxy - sx * sy) / d * 3600.0 / 1024.0;
}

// A front end that only sends: what it is sent is read and dropped, so that it never falls behind.
class Loader : public ZandorTest::WirePeer
{
public:
    void readAndDrop()
    {
        disconnect(&socket, nullptr, this, nullptr);
        connect(&socket, &QTcpSocket::readyRead, this, [this] {
            reader.append(socket.readAll());
            QByteArray payload;
            while (reader.next(payload)) { }
        });
    }
};
} // namespace

class tst_LongRun : public QObject
{
    Q_OBJECT

    QTemporaryDir m_home;

private slots:
    void aBusyHomeThenACleanExit()
    {
        const int seconds = setting("ZANDOR_LONGRUN_SECONDS", 12);
        const int rate = setting("ZANDOR_LONGRUN_RATE", 2000);
        const bool longForm = seconds >= 600;
        // The short form keeps the registered list small, so that it reaches its bound.
        const int kinds = longForm ? 10000 : 200;
        const QString program = QString::fromLocal8Bit(qgetenv("ZANDOR6_PROGRAM"));
        QVERIFY(!program.isEmpty());

        for (const char* dir : { "runtime", "data", "config" })
            QVERIFY(QDir().mkpath(m_home.filePath(QLatin1String(dir))));
        QFile::setPermissions(m_home.filePath(QStringLiteral("runtime")),
            QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        const QString dataDir = m_home.filePath(QStringLiteral("data/Nortavex/Zandor 6"));
        QVERIFY(QDir().mkpath(dataDir));
        {
            Settings stored(QFileInfo(program).absolutePath(), dataDir, QStringLiteral("testhost"),
                QStringLiteral("tester"), true);
            QVERIFY(stored.setValue(QStringLiteral("engineMaxRegisteredEvents"), kinds));
            // Any free port: the program names the one it got.
            stored.setZandorComPort(0);
        }

        QProcess process;
        QByteArray output;
        process.setProcessEnvironment(ZandorTest::programEnvironment(m_home));
        process.setProcessChannelMode(QProcess::MergedChannels);
        connect(&process, &QProcess::readyRead, this, [&] { output += process.readAll(); });
        process.start(program,
            { QStringLiteral("--inproc"), QStringLiteral("--port=0"),
                QStringLiteral("--password=") + Password });
        QVERIFY(process.waitForStarted(10000));
        auto running = [&process] { return process.state() == QProcess::Running; };
        QVERIFY2(
            QTest::qWaitFor(
                [&] { return output.contains("MainWindow::coreConnected / connected to") || !running(); },
                60000),
            output.constData());
        QVERIFY2(running(), output.constData());
        const quint16 port = ZandorTest::listeningPort(output);
        QVERIFY2(port != 0, output.constData());

        Loader loader;
        QVERIFY(loader.open(port));
        QCOMPARE(loader.login(Password, 20000, 20000), int(Wire::Welcome));
        loader.readAndDrop();

        // Events every 10 ms, as many as keep the rate since the start (a late step catches up);
        // one in twelve carries a text never seen before.
        quint64 sent = 0;
        QElapsedTimer paced;
        QTimer pace;
        pace.setInterval(10);
        connect(&pace, &QTimer::timeout, &loader, [&] {
            const quint64 due = quint64(paced.elapsed()) * quint64(rate) / 1000;
            for (; sent < due; ++sent) {
                const QString text = sent % 12 == 0 ? QStringLiteral("reading %1").arg(sent)
                                                    : QStringLiteral("button %1").arg(sent % 12);
                loader.request(QStringLiteral("core."), QStringLiteral("triggerEvent"),
                    packArgs(text, qint64(77), qint32(1), QStringList { QString::number(sent) }));
            }
        });

        // Front ends come and go every 3 s; each is handed the registered list at once.
        int visitors = 0;
        int largestList = 0;
        auto visit = [&]() -> bool {
            ZandorTest::WirePeer visitor;
            if (!visitor.open(port) || visitor.login(Password, 20000, 20000) != int(Wire::Welcome))
                return false;
            visitor.request(QStringLiteral("core."), QStringLiteral("registeredEvents"), packArgs());
            const bool answered = QTest::qWaitFor(
                [&] {
                    return visitor.count(QStringLiteral("registeredEvents"), QStringLiteral("{raw}")) > 0;
                },
                20000);
            for (const Wire::Decoded& frame : qAsConst(visitor.frames)) {
                QList<Event> list;
                if (frame.text2 == QLatin1String("registeredEvents") && unpackArgs(frame.bytes, list))
                    largestList = qMax(largestList, list.size());
            }
            ++visitors;
            return answered;
        };

        QVector<QPair<double, double>> rss;
        QElapsedTimer clock;
        clock.start();
        paced.start();
        pace.start();
        qint64 nextVisit = 3000;
        qint64 nextSample = 1000;
        while (clock.elapsed() < qint64(seconds) * 1000 && running()) {
            QTest::qWaitFor(
                [&] { return clock.elapsed() >= qMin(nextVisit, nextSample) || !running(); }, 5000);
            if (clock.elapsed() >= nextSample) {
                rss.append({ clock.elapsed() / 1000.0, double(residentKiB(process.processId())) });
                nextSample += 1000;
            }
            if (clock.elapsed() >= nextVisit) {
                QVERIFY2(visit(), output.right(4000).constData());
                nextVisit += 3000;
            }
        }
        QVERIFY2(running(), output.right(8000).constData());
        QVERIFY(loader.isOpen());

        // The window was never cut off, nor thinned.
        QVERIFY2(!output.contains("MainWindow::onConnectionLost"), output.right(8000).constData());
        QVERIFY2(!output.contains("does not read"), output.right(8000).constData());
        QVERIFY2(!output.contains("rows skipped"), output.right(8000).constData());
        QVERIFY(visit());
        QCOMPARE(largestList, kinds);

        // After the warm-up (the first third), memory stays flat.
        const QVector<QPair<double, double>> settled = rss.mid(rss.size() / 3);
        const double slope = slopeMiBPerHour(settled);
        qInfo("%d events in %d s, %d front ends came and went, resident memory %.1f MiB at the end, slope "
              "after warm-up %.1f MiB/h",
            int(sent), seconds, visitors, rss.isEmpty() ? 0.0 : rss.last().second / 1024.0, slope);
        if (longForm)
            QVERIFY2(slope < 5.0, qPrintable(QString::number(slope)));

        // The termination signal while the events still come: the normal exit, in time.
        QElapsedTimer exit;
        exit.start();
        ::kill(pid_t(process.processId()), SIGTERM);
        QVERIFY2(process.waitForFinished(30000), output.right(8000).constData());
        const qint64 exitMs = exit.elapsed();
        pace.stop();
        output += process.readAll();
        qInfo("exit took %lld ms", exitMs);
        QVERIFY2(output.contains("main / exit done, goodbye."), output.right(8000).constData());
        QVERIFY2(!output.contains("ripping the guts out"), output.right(8000).constData());
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        // Non-zero would also be the leak check of the sanitizer build finding something.
        if (process.exitCode() != 0)
            qWarning("exit status %d; the program's last output:\n%s", process.exitCode(),
                output.right(20000).constData());
        QCOMPARE(process.exitCode(), 0);
        QVERIFY2(exitMs < 3000 || !longForm, qPrintable(QString::number(exitMs)));
    }
};

int main(int argc, char** argv)
{
    // The long form by hand outlasts QtTest's five minutes for one test function.
    if (qEnvironmentVariableIsEmpty("QTEST_FUNCTION_TIMEOUT"))
        qputenv("QTEST_FUNCTION_TIMEOUT",
            QByteArray::number((qint64(setting("ZANDOR_LONGRUN_SECONDS", 12)) + 300) * 1000));
    QCoreApplication app(argc, argv);
    tst_LongRun test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_longrun.moc"
