// A device that compares event texts its own way but gives the engine a key for its texts (the
// test device folding case): the engine finds the nodes an event matches by the key, with the
// same result as asking the device about every node, and without asking it about every node.

#include "enginefixture.h"
#include "pluginlibrary.h"

#include "shared/pluginmanager.h"

#include <QFileInfo>
#include <QSignalSpy>
#include <QtTest>

using namespace Nortavex;
using namespace EngineFixture;

namespace
{

constexpr qint64 TestDeviceId = 9001;
constexpr int CommandSubType = 1;
// Nodes of the device with texts no event below has.
constexpr int OtherNodes = 200;

} // namespace

class TstEventMatchKey : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<Fixture> startWithPlugin()
    {
        std::unique_ptr<Fixture> f(new Fixture);
        f->settings->setEnabledDevices({ quint64(TestDeviceId) });
        f->engine->pluginManager()->setPluginDirectory(
            QFileInfo(ZandorTest::PluginLibrary::testPluginPath()).absolutePath());
        if (!f->engine->start())
            return nullptr;
        return f;
    }

private slots:
    void keyMatchesAsTheDeviceDoes_data()
    {
        QTest::addColumn<bool>("matchKey");
        QTest::addColumn<qint64>("nodeDevice");
        QTest::addColumn<QString>("nodeText");
        QTest::addColumn<QString>("eventText");
        QTest::addColumn<bool>("runs");
        struct Row {
            const char* name;
            qint64 device;
            QString node;
            QString event;
            bool runs;
        };
        const QList<Row> rows = {
            { "same text", TestDeviceId, QStringLiteral("Button"), QStringLiteral("Button"), true },
            { "other case", TestDeviceId, QStringLiteral("Button"), QStringLiteral("bUTTON"), true },
            { "any-device node", 0, QStringLiteral("Button"), QStringLiteral("BUTTON"), true },
            { "other text", TestDeviceId, QStringLiteral("Button"), QStringLiteral("Buttons"), false },
            { "non-ASCII case", TestDeviceId, QStringLiteral("\u00c4pfel"), QStringLiteral("\u00e4PFEL"),
                true },
            // Folding is one character for one: a sharp s is not two letters s.
            { "sharp s", TestDeviceId, QStringLiteral("Stra\u00dfe"), QStringLiteral("STRASSE"), false },
            // Outside the basic plane (a letter pair written as surrogates).
            { "supplementary case", TestDeviceId, QString::fromUcs4(U"\U00010400x"),
                QString::fromUcs4(U"\U00010428X"), true },
            { "empty event", TestDeviceId, QStringLiteral("Button"), QString(), false },
        };
        for (bool key : { true, false }) {
            for (const Row& row : rows)
                QTest::addRow("%s, %s", key ? "keyed" : "asked per node", row.name)
                    << key << row.device << row.node << row.event << row.runs;
        }
    }

    void keyMatchesAsTheDeviceDoes()
    {
        QFETCH(bool, matchKey);
        QFETCH(qint64, nodeDevice);
        QFETCH(QString, nodeText);
        QFETCH(QString, eventText);
        QFETCH(bool, runs);
        auto f = startWithPlugin();
        QVERIFY(f);
        QObject* device = f->engine->pluginManager()->device(TestDeviceId, true).data();
        QVERIFY(device);
        QVERIFY(device->setProperty("foldCase", true));
        QVERIFY(device->setProperty("matchKey", matchKey));
        auto file = makeFile();
        quint64 id = 10;
        for (int i = 0; i <= OtherNodes; ++i) {
            auto macro = add(file, BaseNode::MacroCommandNodeType, id++);
            // The node under test in the middle of the others.
            const bool tested = i == OtherNodes / 2;
            addEvent(macro, id++, tested ? nodeText : QStringLiteral("other %1").arg(i),
                tested ? nodeDevice : TestDeviceId);
            auto command = addCommand(macro, id++, TestDeviceId, CommandSubType);
            command->action()->setsValue1(tested ? QStringLiteral("tested") : QStringLiteral("other"));
            command->action()->setiValue1(QStringLiteral("2"));
        }
        QVERIFY(f->engine->tree().addFile(file));
        QSignalSpy ran(device, SIGNAL(commandTriggered(quint64, QString)));
        QSignalSpy done(f->engine.get(), &Engine::eventProcessed);
        const int askedBefore = device->property("matchEventCalls").toInt();
        // Twice: the second event meets what the first one built.
        for (int i = 0; i < 2; ++i)
            f->engine->triggerEvent(eventText, int(TestDeviceId), {}, 1);
        QTRY_COMPARE_WITH_TIMEOUT(done.count(), 2, 10000);
        QCOMPARE(ran.count(), runs ? 2 : 0);
        for (const auto& args : qAsConst(ran))
            QCOMPARE(args.at(1).toString(), QStringLiteral("tested"));
        const int asked = device->property("matchEventCalls").toInt() - askedBefore;
        if (matchKey)
            // At most the node the key found, once per event.
            QVERIFY2(asked <= 2, qPrintable(QString::number(asked)));
        else
            QVERIFY2(asked >= 2 * (OtherNodes + 1), qPrintable(QString::number(asked)));
    }

    // The device taken out and put back between events, with events from many devices without a
    // plug-in around each of its own: every event is compared the way the device as it is then
    // compares texts (folding case while it is in, as they are while it is out), never as an
    // earlier look-up found it.
    void eachEventMeetsTheDeviceAsItIsNow()
    {
        auto f = startWithPlugin();
        QVERIFY(f);
        PluginManager* plugins = f->engine->pluginManager();
        QVERIFY(plugins->enableDevice(TestDeviceId, false));
        QObject* device = plugins->device(TestDeviceId, false).data();
        QVERIFY(device);
        QVERIFY(device->setProperty("foldCase", true));
        auto file = makeFile();
        auto macro = add(file, BaseNode::MacroCommandNodeType, 10);
        addEvent(macro, 11, QStringLiteral("BUTTON"), TestDeviceId);
        addCommand(macro, 12, TestDeviceId, CommandSubType)->action()->setiValue1(QStringLiteral("2"));
        QVERIFY(f->engine->tree().addFile(file));
        QSignalSpy ran(device, SIGNAL(commandTriggered(quint64, QString)));
        QSignalSpy done(f->engine.get(), &Engine::eventProcessed);
        QSignalSpy logs(f->engine.get(), &Engine::logSent);
        // More devices than the engine keeps at hand, so that each phase meets ids looked up anew.
        constexpr int Others = 3000;
        auto phase = [&]() {
            ran.clear();
            logs.clear();
            const int before = done.count();
            for (int i = 0; i < Others; ++i) {
                f->engine->triggerEvent(QStringLiteral("button"), 20000 + i, {}, 1);
                if (i % 1000 == 0)
                    f->engine->triggerEvent(QStringLiteral("button"), int(TestDeviceId), {}, 1);
            }
            f->engine->triggerEvent(QStringLiteral("button"), int(TestDeviceId), {}, 1);
            [&] { QTRY_COMPARE_WITH_TIMEOUT(done.count(), before + Others + Others / 1000 + 1, 20000); }();
            int errors = 0;
            for (const auto& args : qAsConst(logs))
                if (args.at(0).toInt() >= IZandor6::Error)
                    ++errors;
            return qMakePair(int(ran.count()), errors);
        };
        // Out: "button" is not "BUTTON", so nothing matches and no missing action is logged.
        QCOMPARE(phase(), qMakePair(0, 0));
        QVERIFY(plugins->enableDevice(TestDeviceId, true));
        QCOMPARE(phase(), qMakePair(Others / 1000 + 1, 0));
        QVERIFY(plugins->enableDevice(TestDeviceId, false));
        QCOMPARE(phase(), qMakePair(0, 0));
        QVERIFY(plugins->enableDevice(TestDeviceId, true));
        QCOMPARE(phase(), qMakePair(Others / 1000 + 1, 0));
    }
};

QTEST_MAIN(TstEventMatchKey)
#include "tst_eventmatchkey.moc"
