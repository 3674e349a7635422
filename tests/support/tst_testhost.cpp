#include <QtTest>

#include "script/ilua.h"
#include "shared/nodes.h"
#include "testhost.h"
#include "zandor/izandor6private.h"

using namespace ZandorTest;

namespace
{

const quint64 deviceId = 9001;
const quint64 ping = 1;
const quint64 pong = 2;

// An action whose kind is whatever the test says; -1 leaves it unwritten.
class KindAction : public QObject, public IZandorAction
{
public:
    KindAction(int subType, int kind)
        : m_subType(subType)
        , m_kind(kind)
    {
    }
    void initAction(Nortavex::Action*, Nortavex::Target*) override { }
    int actionType() override { return 77; }
    int actionSubType() override { return m_subType; }
    QString name(int* nodeType) override
    {
        if (m_kind >= 0)
            *nodeType = m_kind;
        return QStringLiteral("Kinds/%1").arg(m_subType);
    }

private:
    int m_subType;
    int m_kind;
};

class KindDevice : public IZandorDevice
{
public:
    QString name() override { return QStringLiteral("kinds"); }
    QString description() override { return {}; }
    quint64 id() override { return 77; }
    bool init(IZandor6*) override
    {
        m_actions = { QSharedPointer<IZandorAction>(new KindAction(1, -1)),
            QSharedPointer<IZandorAction>(new KindAction(2, 5)),
            QSharedPointer<IZandorAction>(new KindAction(3, 3)),
            QSharedPointer<IZandorAction>(new KindAction(4, 7)) };
        return m_initialized = true;
    }
    bool initialized() override { return m_initialized; }
    bool matchEvent(quint64, const QString& a, const QString& b) override { return a == b; }
    QList<QSharedPointer<IZandorAction>> actions() override { return m_actions; }
    void start() override { }
    void stop() override { }
    void deinit() override
    {
        m_actions.clear();
        m_initialized = false;
    }
    bool hasConfig() override { return false; }
    QWidget* config(QWidget*) override { return nullptr; }
    void inbound(quint64, quint64, QByteArray) override { }

private:
    bool m_initialized = false;
    QList<QSharedPointer<IZandorAction>> m_actions;
};

Nortavex::CommandNodePtr command(quint64 id, const QString& text, const QString& result = QString())
{
    auto node = Nortavex::CommandNodePtr::create();
    node->setId(id);
    node->setName(text);
    node->setActionType(deviceId);
    node->setActionSubType(1);
    node->action()->setsValue1(text);
    node->action()->setiValue1(result);
    return node;
}

QStringList texts(const QSignalSpy& spy)
{
    QStringList result;
    for (const auto& arguments : spy)
        result << arguments.at(1).toString();
    return result;
}

} // namespace

// Both halves of the test plug-in in one process through the test host.
class TestTestHost : public QObject
{
    Q_OBJECT

private:
    QObject* half(HostBase* host) { return host->device(deviceId).data(); }

private slots:
    void initTestCase() { QVERIFY(QFileInfo::exists(PluginLibrary::testPluginPath())); }

    void messagesCrossUnchanged_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("text") << QByteArray("hello");
        QTest::newRow("zero bytes and high bytes") << QByteArray("\0\xff\0\x80", 4);
        QByteArray large(70000, '\0');
        for (int i = 0; i < large.size(); ++i)
            large[i] = char(i * 7);
        QTest::newRow("large") << large;
    }

    void messagesCrossUnchanged()
    {
        QFETCH(QByteArray, bytes);
        TestHost host;
        QString error;
        QVERIFY2(host.loadPlugin(PluginLibrary::testPluginPath(), &error), qPrintable(error));
        QSignalSpy atBackEnd(half(host.backEnd()), SIGNAL(received(quint64, QByteArray)));
        QSignalSpy atFrontEnd(half(host.frontEnd()), SIGNAL(received(quint64, QByteArray)));

        QVERIFY(QMetaObject::invokeMethod(
            half(host.frontEnd()), "send", Q_ARG(quint64, ping), Q_ARG(QByteArray, bytes)));
        // Never delivered inside the sender's emit.
        QCOMPARE(atBackEnd.count(), 0);
        QTRY_COMPARE(atFrontEnd.count(), 1);
        QCOMPARE(atBackEnd.count(), 1);
        QCOMPARE(atBackEnd.first().at(0).toULongLong(), ping);
        QCOMPARE(atBackEnd.first().at(1).toByteArray(), bytes);
        QCOMPARE(atFrontEnd.first().at(0).toULongLong(), pong);
        QCOMPARE(atFrontEnd.first().at(1).toByteArray(), bytes);
    }

    void messagesKeepTheirOrder()
    {
        TestHost host;
        QVERIFY(host.loadPlugin(PluginLibrary::testPluginPath()));
        QSignalSpy atFrontEnd(half(host.frontEnd()), SIGNAL(received(quint64, QByteArray)));
        const int count = 50;
        for (int i = 0; i < count; ++i)
            QMetaObject::invokeMethod(half(host.frontEnd()), "send", Q_ARG(quint64, ping),
                Q_ARG(QByteArray, QByteArray::number(i)));
        QTRY_COMPARE(atFrontEnd.count(), count);
        for (int i = 0; i < count; ++i)
            QCOMPARE(atFrontEnd.at(i).at(1).toByteArray(), QByteArray::number(i));
    }

    void backEndReachesEveryFrontEnd()
    {
        TestHost host;
        host.addFrontEnd(QStringLiteral("other|user"));
        QVERIFY(host.loadPlugin(PluginLibrary::testPluginPath()));
        QSignalSpy first(half(host.frontEnd(0)), SIGNAL(received(quint64, QByteArray)));
        QSignalSpy second(half(host.frontEnd(1)), SIGNAL(received(quint64, QByteArray)));
        QSignalSpy relayed(&host, &TestHost::relayed);
        QMetaObject::invokeMethod(half(host.backEnd()), "send", Q_ARG(quint64, 42), Q_ARG(QByteArray, "x"));
        QTRY_COMPARE(first.count(), 1);
        QTRY_COMPARE(second.count(), 1);
        QCOMPARE(second.first().at(0).toULongLong(), quint64(42));
        QCOMPARE(relayed.count(), 1);
        QCOMPARE(relayed.first().at(0).toBool(), false);
    }

    void eventsReachTheBackEnd_data()
    {
        QTest::addColumn<bool>("fromBackEnd");
        QTest::addColumn<QString>("method");
        QTest::newRow("raised by the back-end half") << true << QStringLiteral("raiseEvent");
        QTest::newRow("raised through a front-end host") << false << QStringLiteral("raiseEvent");
        QTest::newRow("asked for over the plug-in channel") << false << QStringLiteral("requestEvent");
    }

    void eventsReachTheBackEnd()
    {
        QFETCH(bool, fromBackEnd);
        QFETCH(QString, method);
        TestHost host;
        QVERIFY(host.loadPlugin(PluginLibrary::testPluginPath()));
        QSignalSpy events(host.backEnd(), &BackEndHost::eventTriggered);
        HostBase* side = fromBackEnd ? static_cast<HostBase*>(host.backEnd()) : host.frontEnd();
        const QStringList payloads { QStringLiteral("a"), QString(), QStringLiteral("ü") };
        QVERIFY(QMetaObject::invokeMethod(half(side), method.toLatin1().constData(),
            Q_ARG(QString, QStringLiteral("pressed")), Q_ARG(QStringList, payloads)));
        QTRY_COMPARE(events.count(), 1);
        QCOMPARE(host.backEnd()->events().size(), 1);
        const Nortavex::Event event = host.backEnd()->events().first();
        QCOMPARE(event.eventString(), QStringLiteral("pressed"));
        QCOMPARE(event.device(), qint64(deviceId));
        QCOMPARE(event.modifier(), 1);
        QCOMPARE(event.payloads(), payloads);
    }

    void luaLibraryOfThePlugin()
    {
        TestHost host;
        QVERIFY(host.loadPlugin(PluginLibrary::testPluginPath()));
        QVERIFY(half(host.backEnd())->property("luaHandle").toInt() >= 1);
        {
            auto lua = host.backEnd()->getLua(QStringLiteral("test"));
            QVERIFY(lua);
            lua_State* L = lua->state();
            QString error;
            QVERIFY(
                lua->load("return testplugin.add(2, 3.5), testplugin.id()", QStringLiteral("test"), error));
            QVERIFY2(lua->pcall(0, 2, QStringLiteral("test"), error), qPrintable(error));
            QCOMPARE(lua_tonumber(L, -2), 5.5);
            QCOMPARE(lua_tonumber(L, -1), 9001.0);
            lua_pop(L, 2);

            lua_getglobal(L, "zan");
            lua_getfield(L, -1, "_core");
            QCOMPARE(lua_touserdata(L, -1), static_cast<void*>(static_cast<IZandor6*>(host.backEnd())));
            lua_pop(L, 2);

            QVERIFY(lua->load("testplugin.raise('fromLua', 'p1')", QStringLiteral("test"), error));
            QVERIFY2(lua->pcall(0, 0, QStringLiteral("test"), error), qPrintable(error));
        }
        QTRY_COMPARE(host.backEnd()->events().size(), 1);
        QCOMPARE(host.backEnd()->events().first().eventString(), QStringLiteral("fromLua"));
        QCOMPARE(host.backEnd()->events().first().payloads(), QStringList { QStringLiteral("p1") });

        // Reopening the state binds the library again; after deinit it is gone for good.
        QVERIFY(host.backEnd()->lua().reset());
        QCOMPARE(
            host.backEnd()->parseString(QStringLiteral("{{ testplugin.add(1, 1) }}")), QStringLiteral("2"));
        QVERIFY(host.backEnd()->deinitDevice(deviceId));
        QVERIFY(host.backEnd()->lua().reset());
        auto lua = host.backEnd()->getLua(QStringLiteral("test"));
        lua_getglobal(lua->state(), "testplugin");
        QVERIFY(lua_isnil(lua->state(), -1));
        lua_pop(lua->state(), 1);
    }

    void frontEndHasNoLua()
    {
        TestHost host;
        bool called = false;
        QTest::ignoreMessage(QtDebugMsg, "FrontEndCore::registerForLuaEvents / not available.");
        QCOMPARE(
            host.frontEnd()->registerForLuaEvents([&called](lua_State*, bool) { called = true; }, 100), -1);
        QTest::ignoreMessage(QtDebugMsg, "FrontEndCore::getLua / not available.");
        QVERIFY(!host.frontEnd()->getLua(QStringLiteral("test")));
        QCOMPARE(host.frontEnd()->parseString(QStringLiteral("{{ 1 + 1 }}")), QStringLiteral("{{ 1 + 1 }}"));
        QVERIFY(!called);
    }

    void actionLookupByPair_data()
    {
        QTest::addColumn<qint64>("type");
        QTest::addColumn<qint64>("subType");
        QTest::addColumn<QString>("name");
        QTest::newRow("command") << qint64(9001) << qint64(1) << QStringLiteral("Test/Command");
        QTest::newRow("condition") << qint64(9001) << qint64(2) << QStringLiteral("Test/Condition");
        QTest::newRow("unknown sub-type") << qint64(9001) << qint64(3) << QString();
        QTest::newRow("unknown type") << qint64(9002) << qint64(1) << QString();
        QTest::newRow("pair swapped") << qint64(1) << qint64(9001) << QString();
    }

    void actionLookupByPair()
    {
        QFETCH(qint64, type);
        QFETCH(qint64, subType);
        QFETCH(QString, name);
        TestHost host;
        QVERIFY(host.loadPlugin(PluginLibrary::testPluginPath()));
        for (HostBase* side :
            { static_cast<HostBase*>(host.backEnd()), static_cast<HostBase*>(host.frontEnd()) }) {
            QSharedPointer<IZandorAction> action = side->action(type, subType);
            QCOMPARE(action.isNull(), name.isEmpty());
            if (action) {
                int kind = 0;
                QCOMPARE(action->name(&kind), name);
                QCOMPARE(action->actionType(), int(type));
                QCOMPARE(action->actionSubType(), int(subType));
            }
        }
    }

    void actionsOfInvalidNodeKindAreDropped()
    {
        BackEndHost host;
        QVERIFY(host.addDevice(QSharedPointer<IZandorDevice>(new KindDevice)));
        QTest::ignoreMessage(
            QtDebugMsg, QRegularExpression("^MainWindow::actionsChanged / invalid node type\\..*"));
        QTest::ignoreMessage(
            QtDebugMsg, QRegularExpression("^MainWindow::actionsChanged / invalid node type\\..*"));
        QVERIFY(host.initDevice(77));
        QVERIFY(!host.action(77, 1)); // kind left unset reads as 0
        QVERIFY(!host.action(77, 2)); // a macro is no action
        QVERIFY(host.action(77, 3));
        QVERIFY(host.action(77, 4));
        const QList<PaletteEntry> palette = host.palette();
        QCOMPARE(palette.size(), 2);
        QCOMPARE(palette.at(0).name, QStringLiteral("Kinds/3"));
        QCOMPARE(palette.at(0).nodeType, 3);
        QCOMPARE(palette.at(1).nodeType, 7);
    }

    void triggerNodeRunsTheTree_data()
    {
        QTest::addColumn<QString>("condition");
        QTest::addColumn<int>("result");
        QTest::addColumn<QStringList>("ran");
        QTest::newRow("condition true: explicit return inside") << QStringLiteral(
            "true") << 1 << QStringList { QStringLiteral("first"), QStringLiteral("inner") };
        QTest::newRow("condition false: body skipped") << QStringLiteral(
            "false") << 2 << QStringList { QStringLiteral("first"), QStringLiteral("after") };
    }

    void triggerNodeRunsTheTree()
    {
        QFETCH(QString, condition);
        QFETCH(int, result);
        QFETCH(QStringList, ran);
        TestHost host;
        QVERIFY(host.loadPlugin(PluginLibrary::testPluginPath()));
        auto file = Nortavex::FileNodePtr::create();
        file->setFileId(QStringLiteral("{file}"));
        file->setName(QStringLiteral("File"));
        auto macro = Nortavex::BaseNode::create(Nortavex::BaseNode::MacroCommandNodeType);
        macro->setId(1);
        macro->setName(QStringLiteral("Macro"));
        auto conditional = Nortavex::ConditionalNodePtr::create();
        conditional->setId(3);
        conditional->setActionType(deviceId);
        conditional->setActionSubType(2);
        conditional->action()->setbValue1(condition);
        QVERIFY(Nortavex::BaseNode::addChild(file, macro));
        QVERIFY(Nortavex::BaseNode::addChild(macro, command(2, QStringLiteral("first"))));
        QVERIFY(Nortavex::BaseNode::addChild(macro, conditional));
        QVERIFY(Nortavex::BaseNode::addChild(
            conditional, command(4, QStringLiteral("inner"), QStringLiteral("1"))));
        QVERIFY(Nortavex::BaseNode::addChild(macro, command(5, QStringLiteral("after"))));
        QVERIFY(host.addFile(file));

        QSignalSpy commands(half(host.backEnd()), SIGNAL(commandTriggered(quint64, QString)));
        bool found = false;
        QCOMPARE(host.backEnd()->triggerNode(QStringLiteral("{file}"), 1, &found), result);
        QVERIFY(found);
        QCOMPARE(texts(commands), ran);
        QCOMPARE(host.backEnd()->nodePath(QStringLiteral("{file}"), 4), QStringLiteral("File/Macro//inner"));
        conditional->setName(QStringLiteral("If"));
        QCOMPARE(host.frontEnd()->nodePath(QStringLiteral("{file}"), 3), QStringLiteral("File/Macro/"));
        QCOMPARE(host.backEnd()->nodePath(QStringLiteral("{file}"), 3), QStringLiteral("File/Macro/If"));
        QCOMPARE(host.backEnd()->nodePath(QStringLiteral("{file}"), 0), QStringLiteral("File"));
        QCOMPARE(host.backEnd()->nodePath(QStringLiteral("{file}"), 99), QStringLiteral("not found"));
        QCOMPARE(host.backEnd()->logs().first().fileId, QStringLiteral("{file}"));

        // A front end answers from its own copy, always 2, and asks the back end to run it.
        commands.clear();
        found = false;
        QCOMPARE(host.frontEnd()->triggerNode(QStringLiteral("{file}"), 2, &found), 2);
        QVERIFY(found);
        QCOMPARE(host.frontEnd()->triggerNode(QStringLiteral("{file}"), 99, &found), 2);
        QVERIFY(!found);
        QCOMPARE(host.frontEnd()->triggerNode(QStringLiteral("{file}"), 2, nullptr), 2);
        QTRY_COMPARE(commands.count(), 2);
        QCOMPARE(host.backEnd()->triggerNode(QStringLiteral("{file}"), 99, &found), 2);
        QVERIFY(!found);
    }

    void frontEndTriggerFollowsTheSession_data()
    {
        QTest::addColumn<QString>("session");
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("second");
        QTest::newRow("empty: every front end") << QString() << 1 << 1;
        QTest::newRow("star: every front end") << QStringLiteral("*") << 1 << 1;
        QTest::newRow("first session") << QStringLiteral("testhost|tester") << 1 << 0;
        QTest::newRow("second session") << QStringLiteral("other|user") << 0 << 1;
        QTest::newRow("unknown session") << QStringLiteral("nobody|none") << 0 << 0;
    }

    void frontEndTriggerFollowsTheSession()
    {
        QFETCH(QString, session);
        QFETCH(int, first);
        QFETCH(int, second);
        TestHost host;
        host.addFrontEnd(QStringLiteral("other|user"));
        QVERIFY(host.loadPlugin(PluginLibrary::testPluginPath()));
        auto file = Nortavex::FileNodePtr::create();
        file->setFileId(QStringLiteral("{f}"));
        QVERIFY(Nortavex::BaseNode::addChild(file, command(7, QStringLiteral("window"))));
        QVERIFY(host.addFile(file));
        QCOMPARE(host.backEnd()->stringList(),
            (QStringList { QString(), QStringLiteral("*"), QStringLiteral("testhost|tester"),
                QStringLiteral("other|user") }));

        QSignalSpy atFirst(half(host.frontEnd(0)), SIGNAL(frontEndTriggered(quint64, QString, QByteArray)));
        QSignalSpy atSecond(half(host.frontEnd(1)), SIGNAL(frontEndTriggered(quint64, QString, QByteArray)));
        auto event = QSharedPointer<Nortavex::Event>::create(QStringLiteral("e"), deviceId);
        QCOMPARE(host.backEnd()->frontEndTrigger(QStringLiteral("{f}"), 7, event, session, "payload"), 2);
        // Also asked from a front end: it goes through the back end.
        QCOMPARE(host.frontEnd(1)->frontEndTrigger(QStringLiteral("{f}"), 7, event, session, "payload"), 2);
        QTRY_COMPARE(atFirst.count() + atSecond.count(), 2 * (first + second));
        QCOMPARE(atFirst.count(), 2 * first);
        QCOMPARE(atSecond.count(), 2 * second);
        if (first)
            QCOMPARE(atFirst.first().at(2).toByteArray(), QByteArray("payload"));
        if (!first && !second) {
            QTRY_COMPARE(host.backEnd()->logs().size(), 2);
            QCOMPARE(host.backEnd()->logs().first().level, IZandor6::Warning);
        }
    }

    void privateInterfaceIsUseCounted()
    {
        QPointer<IZandor6Private> kept;
        {
            TestHost host;
            QVERIFY(host.loadPlugin(PluginLibrary::testPluginPath()));
            auto first = static_cast<IZandor6Private*>(
                host.backEnd()->queryInterface(IZandor6Private::interfaceId, nullptr));
            auto second = static_cast<IZandor6Private*>(
                host.backEnd()->queryInterface(IZandor6Private::interfaceId, nullptr));
            QVERIFY(first);
            QCOMPARE(first, second);
            QVERIFY(!host.backEnd()->queryInterface(QStringLiteral("other"), nullptr));
            QCOMPARE(first->device(deviceId), host.backEnd()->device(deviceId));
            QVERIFY(first->ccfLearnerDevices().isEmpty());
            first->deref();
            second->deref();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            kept = first;
            QVERIFY(kept);

            auto front = static_cast<IZandor6Private*>(
                host.frontEnd()->queryInterface(IZandor6Private::interfaceId, nullptr));
            QString value = QStringLiteral("kept");
            QTest::ignoreMessage(QtDebugMsg, "PrivateCore::syncGetControlValue / not implemented");
            QVERIFY(!front->syncGetControlValue(1, value));
            QCOMPARE(value, QStringLiteral("kept"));
            QTest::ignoreMessage(QtDebugMsg, "PrivateCore::enableNode / not implemented");
            QVERIFY(!front->enableNode(QStringLiteral("{f}"), 1, true));
            // Disabling through a front end reaches the back end's device.
            QSignalSpy disabled(host.backEnd(), &BackEndHost::deviceDisabled);
            QVERIFY(front->enableDevice(deviceId, false));
            QTRY_COMPARE(disabled.count(), 1);
            QVERIFY(!host.backEnd()->device(deviceId));
            front->deref();
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!kept);
    }
};

QTEST_GUILESS_MAIN(TestTestHost)
#include "tst_testhost.moc"
