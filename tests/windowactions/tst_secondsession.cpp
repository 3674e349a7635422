// Another user's session: a second zandor6 process, run under another user name, connects to the
// test's back end over loopback. It does the window work aimed at its session, answers the back
// end's remote window tests from its own desktop and hooks window events on a port of its own.

#include "desktopcheck.h"
#include "frontendfixture.h"
#include "hookports.h"
#include "pluginengine.h"
#include "programhome.h"

#include "desktop/findwindows.h"
#include "script/ilua.h"
#include "script/luafunctions.h"
#include "shared/commandnode.h"
#include "shared/conditionalnode.h"
#include "shared/coreservice.h"
#include "shared/engine.h"
#include "shared/pluginmanager.h"
#include "zandor/izandoraction.h"
#include "zandor/izandordevice.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <X11/Xlib.h>
#include <csignal>
#include <unistd.h>

using namespace Nortavex;

namespace
{
const QString PeerUser = QStringLiteral("zandorpeer");

// The ports of the hookhost programs of this build on the test's display that notify one of these
// ports: those the back end here and the other process started, not those of another program of
// the same build that runs beside the test (it hooks ports of its own, on a display of its own).
QStringList hookHosts(const ZandorTest::DisplayFixture& display, const QSet<quint16>& ports)
{
    QStringList found;
    const QStringList all = DesktopCheck::hookHosts(
        { QCoreApplication::applicationDirPath() + QStringLiteral("/64/hookhost"),
            QFileInfo(QStringLiteral(ZANDOR6_PROGRAM)).canonicalPath() + QStringLiteral("/64/hookhost") },
        display.display());
    for (const QString& port : all)
        if (ports.contains(quint16(port.toUInt())))
            found << port;
    return found;
}

// Whether some client on the display holds the hook selection of that port.
bool hookHeld(const QString& display, quint16 port)
{
    Display* dpy = XOpenDisplay(display.toLocal8Bit().constData());
    if (!dpy)
        return false;
    const QByteArray name = "_ZANDOR_HOOK_" + QByteArray::number(port);
    const bool held = XGetSelectionOwner(dpy, XInternAtom(dpy, name.constData(), False)) != None;
    XCloseDisplay(dpy);
    return held;
}
} // namespace

class TstSecondSession : public QObject
{
    Q_OBJECT

    ZandorTest::DisplayFixture m_display;
    FrontEndFixture m_fixture;
    QTemporaryDir m_peerHome;
    QProcess m_peer;
    QByteArray m_peerLog;
    ZandorTest::ProbeWindow* m_probe = nullptr;
    QSignalSpy* m_events = nullptr;
    // Every hook port this process or the other one has held.
    QSet<quint16> m_hookPorts;

    void noteHookPorts()
    {
        for (quint16 port : hookPorts(QCoreApplication::applicationPid()))
            m_hookPorts << port;
        if (m_peer.state() != QProcess::NotRunning)
            for (quint16 port : hookPorts(m_peer.processId()))
                m_hookPorts << port;
    }
    CommandNodePtr m_getCaption;

    // The hook ports among a process's sockets of the range: those whose hook someone holds on
    // the test's display (another socket of the process, a sender's, may lie in the range too).
    QList<quint16> heldHookPorts(qint64 pid) const
    {
        QList<quint16> held;
        for (quint16 port : hookPorts(pid))
            if (hookHeld(m_display.display(), port))
                held << port;
        return held;
    }

    // Waits until `done` holds: false at the bound, or at once when the other front end has
    // ended. Each try of `done` must itself be quick.
    template <typename Condition> bool whilePeerRuns(Condition done, int timeoutMs)
    {
        return QTest::qWaitFor([&] { return done() || m_peer.state() == QProcess::NotRunning; }, timeoutMs)
            && done();
    }

    Engine* engine() { return m_fixture.backend().engine(); }
    QString peerSession() const { return FindWindows::sessionName(FindWindows::currentHostName(), PeerUser); }

    QSharedPointer<IZandorAction> condition()
    {
        QSharedPointer<IZandorDevice> device = engine()->pluginManager()->device(193, true);
        return device && !device->actions().isEmpty() ? device->actions().first() : nullptr;
    }

    ConditionalNodePtr remoteTarget(const QString& type, const QString& title, bool invert)
    {
        auto node = BaseNode::create(BaseNode::ConditionalNodeType).staticCast<ConditionalNode>();
        node->action()->setiValue1(type);
        node->action()->setbValue1(invert ? QStringLiteral("1") : QStringLiteral("0"));
        node->target()->setMatchBy(0x101);
        node->target()->setName(title);
        node->target()->setSession(peerSession());
        return node;
    }

    QStringList createEvents()
    {
        QStringList got;
        for (const auto& args : *m_events)
            if (args.at(0).toInt() == 212 && args.at(1).toString().endsWith(QLatin1String("[CREATE]")))
                got << args.at(1).toString();
        return got;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(FindWindows::currentUserName() != PeerUser);
        QString error;
        QVERIFY2(m_display.start(&error), qPrintable(error));
        QVERIFY(m_fixture.start(
            { PluginEngine::pluginPath(QStringLiteral("windowactions")) }, true, { 1, 193, 212, 112 }));
        m_events = new QSignalSpy(engine(), &Engine::eventSent);
        QVERIFY(condition());
        // Get Caption (16) of the probe, to be done in the other session: in the tree before that
        // front end connects and loads it.
        auto file = EngineFixture::makeFile();
        m_getCaption = EngineFixture::addCommand(file, 2, 1, 16);
        m_getCaption->action()->setsValue1(QStringLiteral("farCaption"));
        m_getCaption->target()->setMatchBy(0x101);
        m_getCaption->target()->setName(QStringLiteral("Far session probe"));
        m_getCaption->target()->setSession(peerSession());
        QVERIFY(engine()->tree().addFile(file));

        // The other user's front end: the program itself, on the same display, drawing offscreen.
        QProcessEnvironment env = ZandorTest::programEnvironment(m_peerHome, m_display.environment());
        env.insert(QStringLiteral("USER"), PeerUser);
        env.remove(QStringLiteral("USERNAME"));
        QVERIFY(QDir().mkpath(m_peerHome.filePath(QStringLiteral("runtime"))));
        QFile::setPermissions(m_peerHome.filePath(QStringLiteral("runtime")),
            QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        m_peer.setProcessEnvironment(env);
        m_peer.setProcessChannelMode(QProcess::MergedChannels);
        connect(&m_peer, &QProcess::readyRead, this, [this] { m_peerLog += m_peer.readAll(); });
        m_peer.start(QStringLiteral(ZANDOR6_PROGRAM),
            { QStringLiteral("--host=127.0.0.1"), QStringLiteral("--port=%1").arg(m_fixture.port()),
                QStringLiteral("--password=") + FrontEndFixture::password() });
        QVERIFY(m_peer.waitForStarted(10000));

        m_probe = new ZandorTest::ProbeWindow(m_display, this);
        QVERIFY(m_probe->start({ QStringLiteral("--title=Far session probe") }));
    }

    // The other front end's words, for a failure whose message does not show them.
    void cleanup()
    {
        if (QTest::currentTestFailed())
            qInfo().noquote() << "the other front end's last output:\n" + m_peerLog.right(3000);
    }

    void cleanupTestCase()
    {
        noteHookPorts();
        if (m_peer.state() != QProcess::NotRunning) {
            ::kill(pid_t(m_peer.processId()), SIGTERM);
            QVERIFY2(m_peer.waitForFinished(60000), m_peerLog.right(3000).constData());
            // A clean exit: the plug-ins' front-end halves unloaded without a fault or a leak.
            QVERIFY2(m_peer.exitStatus() == QProcess::NormalExit && m_peer.exitCode() == 0,
                m_peerLog.right(3000).constData());
        }
        delete m_probe;
        delete m_events;
        m_fixture.stop();
        // Each process's device ended its hookhost when it was unloaded.
        QVERIFY(!m_hookPorts.isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(hookHosts(m_display, m_hookPorts).isEmpty(), 20000);
    }

    // A target of the other session is tested by that session's front end on its desktop, and
    // the back end's condition holds what it answers (at once, not after the time-out).
    void remoteTestAnsweredByOtherSession_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("title");
        QTest::addColumn<bool>("invert");
        QTest::addColumn<bool>("result");

        QTest::newRow("exists") << "1"
                                << "Far session probe" << false << true;
        QTest::newRow("exists, inverted") << "1"
                                          << "Far session probe" << true << false;
        QTest::newRow("absent") << "1"
                                << "Nobody has this title" << false << false;
        QTest::newRow("absent, inverted") << "1"
                                          << "Nobody has this title" << true << true;
    }

    void remoteTestAnsweredByOtherSession()
    {
        QFETCH(QString, type);
        QFETCH(QString, title);
        QFETCH(bool, invert);
        QFETCH(bool, result);

        // The other front end announces its session once it has loaded the plug-in.
        QVERIFY2(whilePeerRuns(
                     [&] {
                         return condition()->testConditional(
                             remoteTarget(QStringLiteral("1"), QStringLiteral("Far session probe"), false),
                             EventPtr());
                     },
                     60000),
            m_peerLog.right(3000).constData());
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(condition()->testConditional(remoteTarget(type, title, invert), EventPtr()), result);
        QVERIFY(clock.elapsed() < 1900);
    }

    // Work aimed at the other session runs in that session's front end: its Get Caption reads the
    // probe's title there and sets the global in the back end's Lua state.
    void sessionWorkRunsInThatFrontEnd()
    {
        auto lua = engine()->getLua(QStringLiteral("test"));
        QVERIFY(lua);
        auto global = [&lua]() {
            lua_getglobal(lua->state(), "farCaption");
            const QString value = luaP_toString(lua->state(), -1);
            lua_pop(lua->state(), 1);
            return value;
        };
        QVERIFY(global() != QLatin1String("Far session probe"));
        // The program announced the session its window actions answer to.
        QTRY_VERIFY(engine()->coreService()->sessions().contains(peerSession()));
        bool found = false;
        QCOMPARE(engine()->triggerNode(m_getCaption->fileId(), m_getCaption->id(), &found), 2);
        QVERIFY(found);
        QTRY_COMPARE_WITH_TIMEOUT(global(), QStringLiteral("Far session probe"), 10000);
    }

    // The back end holds the hook of the first free port; the other process, on the same
    // display, finds that taken and hooks the next port with its own socket and hookhost. A new
    // window is then reported by both: once by the back end's hook, once through the other
    // front end.
    void otherProcessHooksItsOwnPort()
    {
        QList<quint16> own;
        QTRY_COMPARE_WITH_TIMEOUT((own = heldHookPorts(QCoreApplication::applicationPid())).size(), 1, 20000);
        QList<quint16> peer;
        QVERIFY2(whilePeerRuns([&] { return (peer = heldHookPorts(m_peer.processId())).size() == 1; }, 60000),
            m_peerLog.right(3000).constData());
        QVERIFY(peer.first() != own.first());
        QVERIFY(hookHeld(m_display.display(), own.first()));
        QVERIFY(hookHeld(m_display.display(), peer.first()));
        noteHookPorts();
        QTRY_VERIFY_WITH_TIMEOUT(
            hookHosts(m_display, m_hookPorts).contains(QString::number(peer.first())), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(
            hookHosts(m_display, m_hookPorts).contains(QString::number(own.first())), 20000);

        m_events->clear();
        ZandorTest::ProbeWindow created(m_display);
        QVERIFY(created.start({ QStringLiteral("--title=Hooked twice") }));
        QTRY_COMPARE_WITH_TIMEOUT(createEvents(),
            QStringList({ QStringLiteral("probewindow [CREATE]"), QStringLiteral("probewindow [CREATE]") }),
            10000);
    }
};

QTEST_MAIN(TstSecondSession)
#include "tst_secondsession.moc"
