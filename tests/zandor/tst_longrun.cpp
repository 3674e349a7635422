// The program as a busy home runs it: events at a steady rate through the wire with new texts
// among them, front ends coming and going, an Insteon modem pulled out and plugged back, then a
// termination signal. The window stays connected throughout, each pull is told once and the
// modem comes back after each plug, the registered kinds stay at their bound, memory does not
// grow after the warm-up, and the exit takes the normal path.
//
// A short form runs in CI; ZANDOR_LONGRUN_SECONDS (and ZANDOR_LONGRUN_RATE, events a second)
// run the long one by hand, for example 1800 seconds at 2000 events a second, the modem pulled
// out every minute.

#include "modememulator.h"
#include "modemplug.h"
#include "programhome.h"
#include "wirepeer.h"

#include "shared/component.h"
#include "shared/devicemanagerstorage.h"
#include "shared/event.h"
#include "shared/settings.h"
#include "zandor/izandor6.h"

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
// The Insteon plug-in's device, and the stored state of a modem that was never read.
constexpr quint64 InsteonPluginId = 70;
const QString EmptyModemState = QStringLiteral("AAAAAAAAAQQAAAAAAAAAAA==");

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

// A front end that only sends: what it is sent is dropped as it is read, so that it never falls
// behind, except the log rows of the Insteon plug-in, which tell the modem's pulls and returns.
class Loader : public ZandorTest::WirePeer
{
public:
    QStringList insteonRows;
    int insteonFailures = 0; // rows at error level or above

    void readAndDrop()
    {
        disconnect(&socket, nullptr, this, nullptr);
        connect(&socket, &QTcpSocket::readyRead, this, [this] {
            reader.append(socket.readAll());
            QByteArray payload;
            while (reader.next(payload)) {
                const Wire::Decoded frame = Wire::decode(payload);
                if (frame.text2 != QLatin1String("logSent"))
                    continue;
                qint32 level = 0;
                QString source, message, fileId;
                quint64 nodeId = 0;
                if (unpackArgs(frame.bytes, level, source, message, fileId, nodeId)
                    && source == QLatin1String("Insteon")) {
                    insteonRows << message;
                    insteonFailures += level >= IZandor6::Error ? 1 : 0;
                }
            }
        });
    }

    int rowsWith(const QString& text) const
    {
        int n = 0;
        for (const QString& row : insteonRows)
            n += row.contains(text) ? 1 : 0;
        return n;
    }
};

// The program's lines about the modem, for a failure.
QByteArray modemLines(const QByteArray& output)
{
    QByteArrayList lines;
    for (const QByteArray& line : output.split('\n')) {
        if (line.contains("linkmodem") || line.contains("Insteon") || line.contains("PLM"))
            lines << line;
    }
    return lines.mid(qMax(0, lines.size() - 60)).join('\n');
}

// The modem stored as the plug-in's one component, on the port name the plug gives it.
bool storeModem(const QString& dataDir, const QString& port)
{
    DeviceManagerStorage store;
    Component modem;
    modem.setName(QStringLiteral("Modem"));
    modem.setPluginId(InsteonPluginId);
    modem.setInternalId(port);
    modem.setConfig(EmptyModemState);
    return store.insertComponent(modem)
        && store.save(QDir(dataDir).filePath(QStringLiteral("devicemanager.json")));
}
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
        // The modem on a port name of its own, pulled out every minute in the long form, every
        // few seconds in the short one.
        ModemEmulator modem;
        ModemPlug plug(modem);
        QVERIFY(plug.isPlugged());
        QVERIFY(storeModem(dataDir, plug.portName()));
        const qint64 cycleMs = longForm ? 60000 : 6000;
        const int leastPulls = longForm ? 1 : 2;
        const QString pulledRow = QStringLiteral("the modem on %1 was unplugged").arg(plug.portName());
        const QString backRow = QStringLiteral("the modem on %1 answers again").arg(plug.portName());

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

        // A pull comes when the modem is back from the last one (at first: when the plug-in has
        // asked it who it is), so that every pull finds a line that is up; the plug comes half a
        // cycle later.
        QElapsedTimer clock;
        int pulls = 0;
        qint64 nextPull = cycleMs / 2;
        qint64 replugAt = 0;
        auto pullDue = [&] {
            const bool up
                = pulls == 0 ? !modem.framesWithCode(0x60).isEmpty() : loader.rowsWith(backRow) == pulls;
            return plug.isPlugged() && up && clock.elapsed() >= nextPull;
        };
        auto plugDue = [&] { return !plug.isPlugged() && clock.elapsed() >= replugAt; };
        auto moreToDo = [&] {
            return clock.elapsed() < qint64(seconds) * 1000 || pulls < leastPulls || !plug.isPlugged();
        };

        QVector<QPair<double, double>> rss;
        clock.start();
        paced.start();
        pace.start();
        qint64 nextVisit = 3000;
        qint64 nextSample = 1000;
        // The short form's pulls may need longer than its events on a loaded machine.
        const qint64 lastMs = qint64(seconds) * 1000 + 120000;
        while (moreToDo() && clock.elapsed() < lastMs && running()) {
            QTest::qWaitFor(
                [&] {
                    return clock.elapsed() >= qMin(nextVisit, nextSample) || pullDue() || plugDue()
                        || !running();
                },
                5000);
            if (clock.elapsed() >= nextSample) {
                rss.append({ clock.elapsed() / 1000.0, double(residentKiB(process.processId())) });
                nextSample += 1000;
            }
            if (clock.elapsed() >= nextVisit) {
                QVERIFY2(visit(), output.right(4000).constData());
                nextVisit += 3000;
            }
            if (pullDue()) {
                plug.unplug();
                ++pulls;
                replugAt = clock.elapsed() + cycleMs / 2;
            } else if (plugDue()) {
                QVERIFY(plug.replug());
                nextPull = clock.elapsed() + cycleMs / 2;
            }
        }
        QVERIFY2(running(), output.right(8000).constData());
        QVERIFY(loader.isOpen());

        // Each pull was told once, and the modem came back after each plug.
        QVERIFY2(pulls >= leastPulls, modemLines(output).constData());
        QVERIFY2(QTest::qWaitFor([&] { return loader.rowsWith(backRow) >= pulls; }, 30000),
            qPrintable(loader.insteonRows.join(QLatin1Char('\n'))));
        QCOMPARE(loader.rowsWith(pulledRow), pulls);
        QCOMPARE(loader.rowsWith(backRow), pulls);
        // A pull is one failure, however often the missing port was tried.
        QVERIFY2(loader.insteonFailures == pulls, qPrintable(loader.insteonRows.join(QLatin1Char('\n'))));

        // The window was never cut off, nor thinned.
        QVERIFY2(!output.contains("MainWindow::onConnectionLost"), output.right(8000).constData());
        QVERIFY2(!output.contains("does not read"), output.right(8000).constData());
        QVERIFY2(!output.contains("rows skipped"), output.right(8000).constData());
        QVERIFY(visit());
        QCOMPARE(largestList, kinds);

        // After the warm-up (the first third), memory stays flat.
        const QVector<QPair<double, double>> settled = rss.mid(rss.size() / 3);
        const double slope = slopeMiBPerHour(settled);
        qInfo("%d events in %lld s, %d front ends came and went, the modem pulled %d times and back %d "
              "times, resident memory %.1f MiB at the start and %.1f MiB at the end, slope after warm-up "
              "%.1f MiB/h",
            int(sent), clock.elapsed() / 1000, visitors, pulls, loader.rowsWith(backRow),
            rss.isEmpty() ? 0.0 : rss.first().second / 1024.0,
            rss.isEmpty() ? 0.0 : rss.last().second / 1024.0, slope);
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
