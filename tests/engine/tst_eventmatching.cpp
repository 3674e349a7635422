// Which macros an event makes run: matching of event nodes, owners, anti-repeat, node states,
// the nesting guard of triggerNode and resumeNode. Commands here have no action, so every
// command that runs is reported with nodeExecuted and continues.

#include "enginefixture.h"

#include <QSignalSpy>
#include <QtTest>

using namespace Nortavex;
using namespace EngineFixture;

Q_DECLARE_METATYPE(QList<quint64>)

class TstEventMatching : public QObject
{
    Q_OBJECT

private:
    // Raises one event and waits until the engine is done with it; the ids of the nodes run.
    static QList<quint64> raise(Engine& engine, const QString& text, int device, int modifier)
    {
        QSignalSpy executed(&engine, &Engine::nodeExecuted);
        QSignalSpy done(&engine, &Engine::eventProcessed);
        engine.triggerEvent(text, device, { QStringLiteral("payload") }, modifier);
        if (!done.wait(5000))
            return { 9999 };
        QList<quint64> ids;
        for (const auto& args : executed)
            ids << args.at(1).toULongLong();
        return ids;
    }

private slots:
    void initTestCase() { qRegisterMetaType<QList<quint64>>(); }

    void matching_data()
    {
        QTest::addColumn<QString>("nodeText");
        QTest::addColumn<qint64>("nodeDevice");
        QTest::addColumn<bool>("regExp");
        QTest::addColumn<bool>("invert");
        QTest::addColumn<int>("keyMod");
        QTest::addColumn<QString>("eventText");
        QTest::addColumn<int>("eventDevice");
        QTest::addColumn<int>("modifier");
        QTest::addColumn<bool>("runs");

        QTest::newRow("equal text") << "ON" << qint64(0) << false << false << 0 << "ON" << 5 << 1 << true;
        QTest::newRow("other text") << "ON" << qint64(0) << false << false << 0 << "OFF" << 5 << 1 << false;
        QTest::newRow("case differs") << "ON" << qint64(0) << false << false << 0 << "on" << 5 << 1 << false;
        QTest::newRow("same device") << "ON" << qint64(5) << false << false << 0 << "ON" << 5 << 1 << true;
        QTest::newRow("other device") << "ON" << qint64(6) << false << false << 0 << "ON" << 5 << 1 << false;
        QTest::newRow("regexp whole")
            << "li.*t" << qint64(0) << true << false << 0 << "light" << 5 << 1 << true;
        QTest::newRow("regexp is anchored")
            << "igh" << qint64(0) << true << false << 0 << "light" << 5 << 1 << false;
        QTest::newRow("regexp invalid") << "(" << qint64(0) << true << false << 0 << "(" << 5 << 1 << false;
        QTest::newRow("invert other") << "ON" << qint64(0) << false << true << 0 << "OFF" << 5 << 1 << true;
        QTest::newRow("invert same") << "ON" << qint64(0) << false << true << 0 << "ON" << 5 << 1 << false;
        QTest::newRow("invert regexp") << "O.*" << qint64(0) << true << true << 0 << "ON" << 5 << 1 << false;
        QTest::newRow("keyMod any") << "K" << qint64(0) << false << false << 0 << "K" << 5 << 4 << true;
        QTest::newRow("keyMod up on down")
            << "K" << qint64(0) << false << false << 2 << "K" << 5 << 1 << false;
        QTest::newRow("keyMod up on up") << "K" << qint64(0) << false << false << 2 << "K" << 5 << 2 << true;
        QTest::newRow("keyMod down|repeat")
            << "K" << qint64(0) << false << false << 5 << "K" << 5 << 4 << true;
        QTest::newRow("keyMod without modifier")
            << "K" << qint64(0) << false << false << 1 << "K" << 5 << 0 << false;
    }

    void matching()
    {
        QFETCH(QString, nodeText);
        QFETCH(qint64, nodeDevice);
        QFETCH(bool, regExp);
        QFETCH(bool, invert);
        QFETCH(int, keyMod);
        QFETCH(QString, eventText);
        QFETCH(int, eventDevice);
        QFETCH(int, modifier);
        QFETCH(bool, runs);

        Fixture f;
        auto file = makeFile();
        auto macro = add(file, BaseNode::MacroCommandNodeType, 10);
        auto event = addEvent(macro, 11, nodeText, nodeDevice);
        event->setUseRegExp(regExp);
        event->setInvert(invert);
        event->setKeyMod(keyMod);
        addCommand(macro, 12);
        QVERIFY(f.engine->tree().addFile(file));

        const QList<quint64> expected = runs ? QList<quint64> { 12, 10 } : QList<quint64> {};
        QCOMPARE(raise(*f.engine, eventText, eventDevice, modifier), expected);
    }

    void disabledAndOwners_data()
    {
        QTest::addColumn<QString>("disable");
        QTest::addColumn<QList<quint64>>("expected");
        // Macro 10 (event "E" twice), group 20 > macro 21 (macro event 22 > event "E"), macro 30 (event "X").
        QTest::newRow("all enabled") << QString() << QList<quint64> { 12, 10, 24, 21 };
        QTest::newRow("event node disabled") << "11" << QList<quint64> { 12, 10, 24, 21 };
        QTest::newRow("both events disabled") << "11,13" << QList<quint64> { 24, 21 };
        QTest::newRow("macro disabled") << "10" << QList<quint64> { 24, 21 };
        QTest::newRow("group disabled") << "20" << QList<quint64> { 12, 10 };
        QTest::newRow("macro event disabled") << "22" << QList<quint64> { 12, 10 };
        QTest::newRow("command disabled") << "12" << QList<quint64> { 10, 24, 21 };
    }

    void disabledAndOwners()
    {
        QFETCH(QString, disable);
        QFETCH(QList<quint64>, expected);

        Fixture f;
        auto file = makeFile();
        auto m10 = add(file, BaseNode::MacroCommandNodeType, 10);
        addEvent(m10, 11, QStringLiteral("E"));
        addCommand(m10, 12);
        addEvent(m10, 13, QStringLiteral("E"));
        auto g20 = add(file, BaseNode::GroupNodeType, 20);
        auto m21 = add(g20, BaseNode::MacroCommandNodeType, 21);
        auto me22 = add(m21, BaseNode::MacroEventNodeType, 22);
        addEvent(me22, 23, QStringLiteral("E"));
        addCommand(m21, 24);
        auto m30 = add(file, BaseNode::MacroCommandNodeType, 30);
        addEvent(m30, 31, QStringLiteral("X"));
        addCommand(m30, 32);
        QVERIFY(f.engine->tree().addFile(file));
        for (const QString& id : disable.split(QLatin1Char(','), Qt::SkipEmptyParts))
            f.engine->tree().find(file->fileId(), id.toULongLong())->setEnabled(false);

        QCOMPARE(raise(*f.engine, QStringLiteral("E"), 1, 1), expected);
    }

    // A run may take nodes out of the tree while the owners the event found are still to run:
    // the tree's reference may have been the last one (the test keeps none), yet nothing is
    // freed under the run, and an owner that has left the tree no longer runs.
    void runTakesOwnersOutOfTheTree_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QList<quint64>>("expected");
        // Macro 10 (event "E", command 12, command 14), macro 20 (event "E", command 22), in one file.
        QTest::newRow("nothing taken out") << QString() << QList<quint64> { 12, 14, 10, 22, 20 };
        QTest::newRow("own macro taken out") << "detach 10" << QList<quint64> { 12, 14, 10, 22, 20 };
        QTest::newRow("later owner taken out") << "detach 20" << QList<quint64> { 12, 14, 10 };
        QTest::newRow("own command taken out") << "detach 12" << QList<quint64> { 12, 14, 10, 22, 20 };
        QTest::newRow("file closed") << "close file" << QList<quint64> { 12, 14, 10 };
    }

    void runTakesOwnersOutOfTheTree()
    {
        QFETCH(QString, change);
        QFETCH(QList<quint64>, expected);

        Fixture f;
        QString fileId;
        {
            auto file = makeFile();
            fileId = file->fileId();
            auto m10 = add(file, BaseNode::MacroCommandNodeType, 10);
            addEvent(m10, 11, QStringLiteral("E"));
            addCommand(m10, 12);
            addCommand(m10, 14);
            auto m20 = add(file, BaseNode::MacroCommandNodeType, 20);
            addEvent(m20, 21, QStringLiteral("E"));
            addCommand(m20, 22);
            QVERIFY(f.engine->tree().addFile(file));
        }
        // Done by the first command's report, inside the run.
        bool changed = false;
        connect(f.engine.get(), &Engine::nodeExecuted, f.engine.get(), [&](const QString&, quint64 id) {
            if (id != 12 || changed || change.isEmpty())
                return;
            changed = true;
            if (change == QLatin1String("close file")) {
                QVERIFY(f.engine->tree().removeFile(fileId));
                return;
            }
            const BaseNodePtr node
                = f.engine->tree().find(fileId, change.section(QLatin1Char(' '), 1).toULongLong());
            QVERIFY(node);
            node->detach();
        });

        QCOMPARE(raise(*f.engine, QStringLiteral("E"), 1, 1), expected);
        QCOMPARE(changed, !change.isEmpty());
    }

    // The engine finds event nodes through an index of each file; every change of the tree must
    // be seen by the next event, and matches must still run in tree order.
    void treeChangesReachMatching_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QList<quint64>>("before");
        QTest::addColumn<QList<quint64>>("after");
        // File A: macro 10 (event 11 "E", command 12), macro 20 (event 21 "E", command 22).
        // File B: macro 30 (event 31 "F", command 32).
        QTest::newRow("same text twice, tree order")
            << "none" << QList<quint64> { 12, 10, 22, 20 } << QList<quint64> { 12, 10, 22, 20 };
        QTest::newRow("second macro moved first")
            << "move 20 first" << QList<quint64> { 12, 10, 22, 20 } << QList<quint64> { 22, 20, 12, 10 };
        QTest::newRow("exact to regexp")
            << "11 to regexp E.*" << QList<quint64> { 12, 10, 22, 20 } << QList<quint64> { 12, 10, 22, 20 };
        QTest::newRow("regexp no longer matching")
            << "11 to regexp X.*" << QList<quint64> { 12, 10, 22, 20 } << QList<quint64> { 22, 20 };
        QTest::newRow("regexp and back to exact")
            << "11 to regexp and back" << QList<quint64> { 12, 10, 22, 20 }
            << QList<quint64> { 12, 10, 22, 20 };
        QTest::newRow("text edited") << "11 text F" << QList<quint64> { 12, 10, 22, 20 }
                                     << QList<quint64> { 22, 20 };
        QTest::newRow("text edited by assign")
            << "11 assigned F" << QList<quint64> { 12, 10, 22, 20 } << QList<quint64> { 22, 20 };
        QTest::newRow("inverted") << "21 inverted" << QList<quint64> { 12, 10, 22, 20 }
                                  << QList<quint64> { 12, 10 };
        QTest::newRow("event node removed")
            << "remove 11" << QList<quint64> { 12, 10, 22, 20 } << QList<quint64> { 22, 20 };
        QTest::newRow("event node added") << "add E to 30" << QList<quint64> { 12, 10, 22, 20 }
                                          << QList<quint64> { 12, 10, 22, 20, 32, 30 };
        QTest::newRow("macro moved to other file")
            << "move 10 to B" << QList<quint64> { 12, 10, 22, 20 } << QList<quint64> { 22, 20, 12, 10 };
        QTest::newRow("file unloaded")
            << "unload A" << QList<quint64> { 12, 10, 22, 20 } << QList<quint64> {};
        QTest::newRow("file unloaded while events queued")
            << "unload A queued" << QList<quint64> { 12, 10, 22, 20 } << QList<quint64> {};
        QTest::newRow("group of the macro disabled")
            << "disable 10" << QList<quint64> { 12, 10, 22, 20 } << QList<quint64> { 22, 20 };
        QTest::newRow("device set") << "11 device 7" << QList<quint64> { 12, 10, 22, 20 }
                                    << QList<quint64> { 22, 20 };
    }

    void treeChangesReachMatching()
    {
        QFETCH(QString, change);
        QFETCH(QList<quint64>, before);
        QFETCH(QList<quint64>, after);

        Fixture f;
        auto a = makeFile(QStringLiteral("A"));
        auto m10 = add(a, BaseNode::MacroCommandNodeType, 10);
        auto e11 = addEvent(m10, 11, QStringLiteral("E"));
        addCommand(m10, 12);
        auto m20 = add(a, BaseNode::MacroCommandNodeType, 20);
        auto e21 = addEvent(m20, 21, QStringLiteral("E"));
        addCommand(m20, 22);
        auto b = makeFile(QStringLiteral("B"));
        auto m30 = add(b, BaseNode::MacroCommandNodeType, 30);
        addEvent(m30, 31, QStringLiteral("F"));
        addCommand(m30, 32);
        QVERIFY(f.engine->tree().addFile(a));
        QVERIFY(f.engine->tree().addFile(b));

        QCOMPARE(raise(*f.engine, QStringLiteral("E"), 1, 1), before);

        if (change == QLatin1String("move 20 first")) {
            QVERIFY(BaseNode::insertChild(a, 0, m20));
        } else if (change == QLatin1String("11 to regexp E.*")) {
            e11->setEventString(QStringLiteral("E.*"));
            e11->setUseRegExp(true);
        } else if (change == QLatin1String("11 to regexp X.*")) {
            e11->setEventString(QStringLiteral("X.*"));
            e11->setUseRegExp(true);
        } else if (change == QLatin1String("11 to regexp and back")) {
            e11->setUseRegExp(true);
            e11->setEventString(QStringLiteral("X.*"));
            QCOMPARE(raise(*f.engine, QStringLiteral("E"), 1, 1), (QList<quint64> { 22, 20 }));
            e11->setEventString(QStringLiteral("E"));
            e11->setUseRegExp(false);
        } else if (change == QLatin1String("11 text F")) {
            e11->setEventString(QStringLiteral("F"));
        } else if (change == QLatin1String("11 assigned F")) {
            auto copy = e11->clone(false).staticCast<EventNode>();
            copy->setEventString(QStringLiteral("F"));
            e11->assign(copy);
        } else if (change == QLatin1String("21 inverted")) {
            e21->setInvert(true);
        } else if (change == QLatin1String("remove 11")) {
            e11->detach();
        } else if (change == QLatin1String("add E to 30")) {
            addEvent(m30, 33, QStringLiteral("E"));
        } else if (change == QLatin1String("move 10 to B")) {
            QVERIFY(BaseNode::addChild(b, m10));
        } else if (change == QLatin1String("unload A")) {
            QVERIFY(f.engine->tree().removeFile(a->fileId()));
        } else if (change == QLatin1String("unload A queued")) {
            // Queued before the file goes, handled after.
            QSignalSpy done(f.engine.get(), &Engine::eventProcessed);
            QSignalSpy executed(f.engine.get(), &Engine::nodeExecuted);
            f.engine->triggerEvent(QStringLiteral("E"), 1, {}, 1);
            f.engine->triggerEvent(QStringLiteral("E"), 1, {}, 1);
            QVERIFY(f.engine->tree().removeFile(a->fileId()));
            QTRY_COMPARE(done.count(), 2);
            QCOMPARE(executed.count(), 0);
        } else if (change == QLatin1String("disable 10")) {
            m10->setEnabled(false);
        } else if (change == QLatin1String("11 device 7")) {
            e11->setDevice(7);
        }

        QCOMPARE(raise(*f.engine, QStringLiteral("E"), 1, 1), after);
    }

    void antiRepeat_data()
    {
        QTest::addColumn<int>("antiRepeatMs");
        QTest::addColumn<int>("runs");
        QTest::newRow("off") << 0 << 3;
        QTest::newRow("one minute") << 60000 << 1;
    }

    void antiRepeat()
    {
        QFETCH(int, antiRepeatMs);
        QFETCH(int, runs);
        Fixture f;
        auto file = makeFile();
        auto macro = add(file, BaseNode::MacroCommandNodeType, 10);
        addEvent(macro, 11, QStringLiteral("R"))->setAntiRepeat(antiRepeatMs);
        addCommand(macro, 12);
        QVERIFY(f.engine->tree().addFile(file));
        int count = 0;
        for (int i = 0; i < 3; ++i)
            count += raise(*f.engine, QStringLiteral("R"), 1, 4).count(10);
        QCOMPARE(count, runs);
    }

    void nodeState_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("begin");
        QTest::addColumn<bool>("invert");
        QTest::addColumn<QString>("pattern");
        QTest::newRow("default") << 1 << 1 << false << "1111";
        QTest::newRow("count 2 first") << 2 << 1 << false << "1010";
        QTest::newRow("count 2 second") << 2 << 2 << false << "0101";
        QTest::newRow("count 2 inverted") << 2 << 1 << true << "0101";
        QTest::newRow("count 3 second") << 3 << 2 << false << "0100";
    }

    void nodeState()
    {
        QFETCH(int, count);
        QFETCH(int, begin);
        QFETCH(bool, invert);
        QFETCH(QString, pattern);
        Fixture f;
        auto file = makeFile();
        auto macro = add(file, BaseNode::MacroCommandNodeType, 10);
        addEvent(macro, 11, QStringLiteral("S"));
        auto command = addCommand(macro, 12);
        command->state()->setCount(count);
        command->state()->setBegin(begin);
        command->state()->setInvert(invert);
        QVERIFY(f.engine->tree().addFile(file));
        QString seen;
        for (int i = 0; i < pattern.size(); ++i)
            seen += raise(*f.engine, QStringLiteral("S"), 1, 1).contains(12) ? QLatin1Char('1')
                                                                             : QLatin1Char('0');
        QCOMPARE(seen, pattern);

        // A reset starts the count again.
        QVERIFY(f.engine->resetNodeState(file->fileId(), 12));
        QCOMPARE(raise(*f.engine, QStringLiteral("S"), 1, 1).contains(12), pattern.at(0) == QLatin1Char('1'));
        QVERIFY(!f.engine->resetNodeState(file->fileId(), 999));
    }

    // A state changed between events gates the runs after it as if it had been set so before,
    // counting on from where the runs so far left the counter; however it was changed.
    void stateChangedBetweenEvents_data()
    {
        QTest::addColumn<quint64>("node");
        QTest::addColumn<QString>("steps");
        // Steps: 1 or 0 raises an event and expects the node to run or not; the others change its
        // state: "count=N", "begin=N", "invert=B", "assign count=N" (a copy of the node with that
        // count assigned to it), "reset" (the engine's reset of the node's counter).
        for (quint64 node : { quint64(12), quint64(10) }) {
            const QByteArray kind = node == 12 ? "command" : "macro";
            QTest::newRow(kind + ": count 1 then 2") << node << "1 1 1 count=2 1 0 1 0";
            QTest::newRow(kind + ": count 1 then 2 from the second") << node << "1 1 count=2 begin=2 0 1 0 1";
            QTest::newRow(kind + ": gated off") << node << "1 1 invert=1 0 0 invert=0 1 1";
            QTest::newRow(kind + ": count 3, 1, 3") << node << "count=3 1 count=1 1 1 count=3 1 0 0 1";
            QTest::newRow(kind + ": count 3, 1 unused, 3") << node << "count=3 1 count=1 count=3 0 0 1 0";
            QTest::newRow(kind + ": assigned") << node << "1 1 assign count=2 1 0 1 assign count=1 1 1";
            QTest::newRow(kind + ": reset") << node << "1 1 reset 1 count=2 1 0 reset 1 0";
        }
    }

    void stateChangedBetweenEvents()
    {
        QFETCH(quint64, node);
        QFETCH(QString, steps);
        Fixture f;
        auto file = makeFile();
        auto macro = add(file, BaseNode::MacroCommandNodeType, 10);
        addEvent(macro, 11, QStringLiteral("S"));
        auto command = addCommand(macro, 12);
        QVERIFY(f.engine->tree().addFile(file));
        const BaseNodePtr changed = node == 12 ? command.staticCast<BaseNode>() : macro;
        auto stateOf = [](const BaseNodePtr& n) {
            return n->nodeType() == BaseNode::CommandNodeType ? n.staticCast<CommandNode>()->state()
                                                              : n.staticCast<MacroCommandNode>()->state();
        };
        NodeState* state = stateOf(changed);
        int at = 0;
        bool viaAssign = false;
        for (const QString& step : steps.split(QLatin1Char(' '))) {
            ++at;
            const int value = step.section(QLatin1Char('='), 1).toInt();
            if (step == QLatin1String("1") || step == QLatin1String("0")) {
                const bool ran = raise(*f.engine, QStringLiteral("S"), 1, 1).contains(node);
                QVERIFY2(ran == (step == QLatin1String("1")), qPrintable(QStringLiteral("step %1").arg(at)));
            } else if (step.startsWith(QLatin1String("count=")) && viaAssign) {
                const BaseNodePtr copy = changed->clone(false);
                stateOf(copy)->setCount(value);
                changed->assign(copy);
                QCOMPARE(state->count(), value);
                viaAssign = false;
            } else if (step.startsWith(QLatin1String("count="))) {
                state->setCount(value);
            } else if (step.startsWith(QLatin1String("begin="))) {
                state->setBegin(value);
            } else if (step.startsWith(QLatin1String("invert="))) {
                state->setInvert(value != 0);
            } else if (step == QLatin1String("assign")) {
                viaAssign = true;
            } else if (step == QLatin1String("reset")) {
                QVERIFY(f.engine->resetNodeState(file->fileId(), node));
            } else {
                QFAIL(qPrintable(QStringLiteral("unknown step %1").arg(step)));
            }
        }
    }

    void macroStateGatesItsChildren()
    {
        Fixture f;
        auto file = makeFile();
        auto macro = add(file, BaseNode::MacroCommandNodeType, 10);
        macro.staticCast<MacroCommandNode>()->state()->setCount(2);
        addEvent(macro, 11, QStringLiteral("M"));
        addCommand(macro, 12);
        QVERIFY(f.engine->tree().addFile(file));
        QCOMPARE(raise(*f.engine, QStringLiteral("M"), 1, 1), (QList<quint64> { 12, 10 }));
        QCOMPARE(raise(*f.engine, QStringLiteral("M"), 1, 1), QList<quint64> {});
        f.engine->resetStates(file->fileId());
        QCOMPARE(raise(*f.engine, QStringLiteral("M"), 1, 1), (QList<quint64> { 12, 10 }));
    }

    void eventsAreBroadcastAndRegisteredOnce()
    {
        Fixture f;
        QSignalSpy sent(f.engine.get(), &Engine::eventSent);
        QSignalSpy added(f.engine.get(), &Engine::registeredEventsAdded);
        raise(*f.engine, QStringLiteral("A"), 3, 1);
        raise(*f.engine, QStringLiteral("A"), 3, 1);
        raise(*f.engine, QStringLiteral("A"), 3, 2);
        QCOMPARE(sent.count(), 3);
        QCOMPARE(sent.at(0).at(0).toInt(), 3);
        QCOMPARE(sent.at(0).at(1).toString(), QStringLiteral("A"));
        QCOMPARE(sent.at(0).at(3).toStringList(), QStringList { QStringLiteral("payload") });
        QCOMPARE(added.count(), 2);
        QCOMPARE(f.engine->registeredEvents().size(), 2);

        QSignalSpy removed(f.engine.get(), &Engine::registeredEventsRemoved);
        f.engine->unregisterEvents({ Event(QStringLiteral("A"), 3, 2), Event(QStringLiteral("nope"), 1, 0) });
        QCOMPARE(removed.count(), 1);
        QCOMPARE(f.engine->registeredEvents().size(), 1);
    }

    void registeredKindsAreBounded()
    {
        Fixture f;
        f.settings->setValue(QStringLiteral("engineMaxRegisteredEvents"), 100);
        QSignalSpy removed(f.engine.get(), &Engine::registeredEventsRemoved);
        // A value inside the text makes every event a new kind; "kept" is seen all along.
        for (int i = 0; i < 250; ++i) {
            raise(*f.engine, QStringLiteral("value %1").arg(i), 4, 0);
            if (i % 50 == 0)
                raise(*f.engine, QStringLiteral("kept"), 4, 0);
        }
        const QList<Event> listed = f.engine->registeredEvents();
        QCOMPARE(listed.size(), 100);
        QVERIFY(f.engine->registeredEventsFull());
        QCOMPARE(listed.last().eventString(), QStringLiteral("value 249"));
        bool kept = false;
        for (const Event& e : listed)
            kept = kept || e.eventString() == QStringLiteral("kept");
        QVERIFY(kept);
        int told = 0;
        bool oldestTold = false;
        for (const auto& args : qAsConst(removed)) {
            for (const EventPtr& e : args.first().value<QList<EventPtr>>()) {
                ++told;
                oldestTold = oldestTold || e->eventString() == QStringLiteral("value 0");
            }
        }
        QCOMPARE(told, 251 - 100);
        QVERIFY(oldestTold);

        // A lower limit takes effect at once, and is told.
        removed.clear();
        f.settings->setValue(QStringLiteral("engineMaxRegisteredEvents"), 100 - 1);
        QCOMPARE(f.engine->registeredEvents().size(), 99);
        QCOMPARE(removed.count(), 1);
    }

    void eventsFromAnotherThreadAreQueued()
    {
        Fixture f;
        QSignalSpy done(f.engine.get(), &Engine::eventProcessed);
        QThread* thread = QThread::create([&f]() {
            for (int i = 0; i < 50; ++i)
                f.engine->triggerEvent(QString::number(i), 1, {}, 0);
        });
        thread->start();
        thread->wait();
        delete thread;
        QTRY_COMPARE(done.count(), 50);
        for (int i = 0; i < 50; ++i)
            QCOMPARE(done.at(i).at(0).value<Event>().eventString(), QString::number(i));
    }

    void triggerNodeDepthGuard()
    {
        Fixture f;
        auto file = makeFile();
        auto macro = add(file, BaseNode::MacroCommandNodeType, 10);
        addCommand(macro, 12);
        QVERIFY(f.engine->tree().addFile(file));

        // Every run of the command starts the macro again from inside, as a goto to itself would.
        int runs = 0;
        QList<int> results;
        connect(
            f.engine.get(), &Engine::nodeExecuted, this, [&](const QString& fileId, quint64 nodeId, bool) {
                if (nodeId != 12)
                    return;
                ++runs;
                results << f.engine->triggerNode(fileId, 10, nullptr);
            });
        QSignalSpy logs(f.engine.get(), &Engine::logSent);
        bool found = false;
        f.engine->triggerNode(file->fileId(), 10, &found);
        QVERIFY(found);
        QCOMPARE(runs, Engine::MaxRunDepth);
        QCOMPARE(results.first(), 0); // the refused innermost call stops the chain
        bool guardLogged = false;
        for (const auto& args : logs)
            guardLogged |= args.at(0).toInt() == IZandor6::Error
                && args.at(2).toString().contains(QLatin1String("64"));
        QVERIFY(guardLogged);
    }

    void triggerNodeMissing()
    {
        Fixture f;
        bool found = true;
        QCOMPARE(f.engine->triggerNode(QStringLiteral("{nope}"), 1, &found), 2);
        QVERIFY(!found);
        QCOMPARE(f.engine->nodePath(QStringLiteral("{nope}"), 1), QStringLiteral("not found"));
    }

    void nodePath()
    {
        Fixture f;
        auto file = makeFile(QStringLiteral("House"));
        auto group = add(file, BaseNode::GroupNodeType, 2, QStringLiteral("Hall"));
        auto macro = add(group, BaseNode::MacroCommandNodeType, 3, QStringLiteral("Lights"));
        QVERIFY(f.engine->tree().addFile(file));
        QCOMPARE(f.engine->nodePath(file->fileId(), 3), QStringLiteral("House/Hall/Lights"));
        QCOMPARE(f.engine->nodePath(file->fileId(), 1), QStringLiteral("House"));
    }

    void resumeNodeRunsTheRestLater()
    {
        Fixture f;
        auto file = makeFile();
        auto macro = add(file, BaseNode::MacroCommandNodeType, 10);
        addCommand(macro, 11);
        addCommand(macro, 12);
        addCommand(macro, 13);
        QVERIFY(f.engine->tree().addFile(file));
        QSignalSpy executed(f.engine.get(), &Engine::nodeExecuted);
        QVERIFY(f.engine->resumeNode(file->fileId(), 12, EventPtr::create(QStringLiteral("w"), 1)));
        QCOMPARE(executed.count(), 0); // queued, never inside the caller
        QTRY_COMPARE(executed.count(), 2);
        QCOMPARE(executed.at(0).at(1).toULongLong(), quint64(12));
        QCOMPARE(executed.at(1).at(1).toULongLong(), quint64(13));
        QVERIFY(!f.engine->resumeNode(file->fileId(), 99, EventPtr()));
    }

    // Patterns as users write them still match with the engine's match limit in front of them,
    // start-of-pattern settings of their own included.
    void regExpEvents_data()
    {
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QString>("eventText");
        QTest::addColumn<bool>("runs");
        QTest::addColumn<bool>("costly"); // gave up at the limit: logged
        QTest::newRow("alternation") << "ON|OFF"
                                     << "OFF" << true << false;
        QTest::newRow("alternation is anchored") << "ON|OFF"
                                                 << "OFFX" << false << false;
        QTest::newRow("class and count") << "x10 [A-P]\\d{1,2} on"
                                         << "x10 B12 on" << true << false;
        QTest::newRow("inline case option") << "(?i)light on"
                                            << "LIGHT ON" << true << false;
        QTest::newRow("inline option stays inside") << "(?i)on"
                                                    << "xON" << false << false;
        QTest::newRow("unicode property") << "\\p{L}+"
                                          << "Bergen\u00e6" << true << false;
        QTest::newRow("own UTF setting") << "(*UTF)a.c"
                                         << "a\u00e6c" << true << false;
        QTest::newRow("own settings, several") << "(*UCP)(*NO_JIT)\\w+"
                                               << "k\u00f8kken" << true << false;
        QTest::newRow("backtracking within the limit") << "(a+)+$"
                                                       << "aaaaaaaaaaaa!" << false << false;
        QTest::newRow("own lower match limit") << "(*LIMIT_MATCH=100)(a+)+$"
                                               << "aaaaaaaaaaaa!" << false << true;
        QTest::newRow("own higher match limit, costly")
            << "(*LIMIT_MATCH=99999999)(a+)+$"
            << "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa!" << false << true;
        QTest::newRow("own higher match limit") << "(*LIMIT_MATCH=99999999)(a|b)*c"
                                                << "ababc" << true << false;
        QTest::newRow("verb that is no setting stays inside") << "(*FAIL)|ab"
                                                              << "ab" << true << false;
        QTest::newRow("lookahead") << "(?=.*dim).*level"
                                   << "dim level" << true << false;
        QTest::newRow("backtracking, short text") << "(a+)+b"
                                                  << "aaab" << true << false;
        QTest::newRow("backtracking, long text that matches")
            << "(a+)+$"
            << "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa" << true << false;
        QTest::newRow("invalid") << "(*LIMIT_MATCH=5"
                                 << "(*LIMIT_MATCH=5" << false << false;
    }

    void regExpEvents()
    {
        QFETCH(QString, pattern);
        QFETCH(QString, eventText);
        QFETCH(bool, runs);
        QFETCH(bool, costly);

        Fixture f;
        auto file = makeFile();
        auto macro = add(file, BaseNode::MacroCommandNodeType, 10);
        auto event = addEvent(macro, 11, pattern);
        event->setUseRegExp(true);
        addCommand(macro, 12);
        QVERIFY(f.engine->tree().addFile(file));
        QSignalSpy logged(f.engine.get(), &Engine::logSent);

        const QList<quint64> expected = runs ? QList<quint64> { 12, 10 } : QList<quint64> {};
        QCOMPARE(raise(*f.engine, eventText, 5, 1), expected);
        int costlyLines = 0;
        for (const QList<QVariant>& args : qAsConst(logged))
            costlyLines += args.at(2).toString().contains(QStringLiteral("too costly")) ? 1 : 0;
        QCOMPARE(costlyLines, costly ? 1 : 0);
    }
};

QTEST_GUILESS_MAIN(TstEventMatching)
#include "tst_eventmatching.moc"
