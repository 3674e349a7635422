// The device-manager action in a real engine on the test plug-in's component: what reaches the
// plug-in's collection for each operation, paths naming several controls, timed resets, failures.

#include "dmfixture.h"

#include "shared/conditionalnode.h"

using namespace Nortavex;
using namespace EngineFixture;
using namespace ActionsFixture;
using namespace DmFixture;

namespace
{

// Macro 10 runs on "go" with the device-manager command 11 (and a second command 12 when asked).
FileNodePtr build(
    const QString& target, const QString& operation, const QString& operand, const QString& delay)
{
    auto file = makeFile();
    auto m10 = add(file, BaseNode::MacroCommandNodeType, 10);
    addEvent(m10, 9, QStringLiteral("go"));
    auto command = actionCommand(m10, 11, 52);
    command->action()->setiValue1(target);
    command->action()->setiValue2(operation);
    command->action()->setsValue1(operand);
    command->action()->setiValue3(delay);
    return file;
}

CommandNodePtr second(const FileNodePtr& file)
{
    return actionCommand(file->childNodes().first(), 12, 52);
}

} // namespace

class TstDeviceManagerAction : public QObject
{
    Q_OBJECT

private slots:
    void operations_data()
    {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("operand");
        QTest::addColumn<QString>("sent");
        QTest::newRow("toggle 0") << "0"
                                  << "2"
                                  << ""
                                  << "100";
        QTest::newRow("toggle off") << "off"
                                    << "2"
                                    << ""
                                    << "100";
        QTest::newRow("toggle empty") << ""
                                      << "2"
                                      << ""
                                      << "100";
        QTest::newRow("toggle negative") << "-5"
                                         << "2"
                                         << ""
                                         << "100";
        QTest::newRow("toggle 1") << "1"
                                  << "2"
                                  << ""
                                  << "0";
        QTest::newRow("toggle 55") << "55"
                                   << "2"
                                   << ""
                                   << "0";
        QTest::newRow("toggle 100") << "100"
                                    << "2"
                                    << ""
                                    << "0";
        QTest::newRow("set") << "x"
                             << "1"
                             << "new text"
                             << "new text";
        QTest::newRow("set empty") << "x"
                                   << "1"
                                   << ""
                                   << "";
        QTest::newRow("up 5") << "20"
                              << "3"
                              << "5"
                              << "25";
        QTest::newRow("down 5") << "20"
                                << "4"
                                << "5"
                                << "15";
        QTest::newRow("up abc") << "20"
                                << "3"
                                << "abc"
                                << "20";
        QTest::newRow("down abc") << "20"
                                  << "4"
                                  << "abc"
                                  << "20";
        QTest::newRow("up from text") << "text"
                                      << "3"
                                      << "2"
                                      << "2";
    }

    void operations()
    {
        QFETCH(QString, before);
        QFETCH(QString, operation);
        QFETCH(QString, operand);
        QFETCH(QString, sent);
        DmEngine e;
        QVERIFY(e.ok);
        const quint64 edit = e.controlId(QStringLiteral("edit"));
        QVERIFY(e.setValue(edit, before));
        const int already = e.received().size();
        QVERIFY(e.engine().tree().addFile(build(QString::number(edit), operation, operand, QString())));
        QList<QVariantList> logs;
        e.run(QStringLiteral("go"), &logs);
        QVERIFY(logs.isEmpty());
        QTRY_COMPARE(e.received().size(), already + 1);
        const QVariantMap got = e.received().last();
        QCOMPARE(got.value("controlId").toULongLong(), edit);
        QCOMPARE(got.value("value").toString(), sent);
        QCOMPARE(got.value("sender").toString(), QStringLiteral("DeviceManagerAction"));
    }

    // Every control the path names changes, each from its own value.
    void pathNamesSeveral()
    {
        DmEngine e;
        QVERIFY(e.ok);
        QList<quint64> ids;
        QVERIFY(e.storage()->getControlIdsByPath(QStringLiteral("///Test device///*"), ids));
        QMap<quint64, QString> expected;
        for (quint64 id : ids)
            expected.insert(id, QString::number(e.value(id).toInt() + 1));
        const int already = e.received().size();
        QVERIFY(e.engine().tree().addFile(build(QStringLiteral("///Test device///*"), "3", "1", QString())));
        e.run(QStringLiteral("go"));
        QTRY_COMPARE(e.received().size(), already + ids.size());
        QMap<quint64, QString> got;
        for (const QVariantMap& entry : e.received().mid(already))
            got.insert(entry.value("controlId").toULongLong(), entry.value("value").toString());
        QCOMPARE(got, expected);
    }

    // "100" at once and the earlier "0" after the delay.
    void timedReset()
    {
        DmEngine e;
        QVERIFY(e.ok);
        const quint64 toggle = e.controlId(QStringLiteral("toggle"));
        QVERIFY(e.setValue(toggle, QStringLiteral("0")));
        const int already = e.received().size();
        QVERIFY(e.engine().tree().addFile(build(QString::number(toggle), "1", "100", "150")));
        e.run(QStringLiteral("go"));
        QTRY_COMPARE(e.received().size(), already + 1);
        QCOMPARE(e.received().last().value("value").toString(), QStringLiteral("100"));
        QTRY_COMPARE(e.received().size(), already + 2);
        QCOMPARE(e.received().last().value("value").toString(), QStringLiteral("0"));
        QCOMPARE(e.received().last().value("sender").toString(), QStringLiteral("DeviceManagerAction"));
        QCOMPARE(e.value(toggle), QStringLiteral("0"));
    }

    void failures_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("delay");
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("message");
        QTest::newRow("unknown id") << "99999"
                                    << "1"
                                    << ""
                                    << "DeviceManagerAction"
                                    << "Could not find control";
        QTest::newRow("not a number") << "lamp"
                                      << "1"
                                      << ""
                                      << "DeviceManagerAction"
                                      << "Could not find control";
        QTest::newRow("path matching nothing") << "///Test device///nothing"
                                               << "1"
                                               << ""
                                               << "DeviceManagerAction"
                                               << "Could not find control";
        QTest::newRow("invalid path") << "a///b"
                                      << "1"
                                      << ""
                                      << "DeviceManagerAction"
                                      << "Invalid path specified";
        QTest::newRow("unknown operation with a delay") << "EDIT"
                                                        << ""
                                                        << "100"
                                                        << "DeviceManagerActionOperation"
                                                        << "Unknown command: control %EDIT not set, the "
                                                           "node's command (0) is none of set, toggle, up "
                                                           "and down; choose one in its editor";
        QTest::newRow("operation 7") << "EDIT"
                                     << "7"
                                     << ""
                                     << "DeviceManagerActionOperation"
                                     << "Unknown command: control %EDIT not set, the node's command (7) is "
                                        "none of set, toggle, up and down; choose one in its editor";
    }

    // Nothing reaches the plug-in: the next node's change is the only one received.
    void failures()
    {
        QFETCH(QString, target);
        QFETCH(QString, operation);
        QFETCH(QString, delay);
        QFETCH(QString, source);
        QFETCH(QString, message);
        DmEngine e;
        QVERIFY(e.ok);
        const quint64 edit = e.controlId(QStringLiteral("edit"));
        if (target == QLatin1String("EDIT"))
            target = QString::number(edit);
        const int already = e.received().size();
        auto file = build(target, operation, QStringLiteral("v"), delay);
        auto marker = second(file);
        marker->action()->setiValue1(QString::number(e.controlId(QStringLiteral("url"))));
        marker->action()->setiValue2(QStringLiteral("1"));
        marker->action()->setsValue1(QStringLiteral("marker"));
        marker->action()->setiValue3(QStringLiteral("200"));
        QVERIFY(e.engine().tree().addFile(file));
        QList<QVariantList> logs;
        e.run(QStringLiteral("go"), &logs);
        QCOMPARE(logs.size(), 1);
        QCOMPARE(logs.first().at(1).toString(), source);
        QCOMPARE(
            logs.first().at(2).toString(), message.replace(QStringLiteral("%EDIT"), QString::number(edit)));
        QCOMPARE(logs.first().at(4).toULongLong(), quint64(11));
        // The marker and its reset: nothing else.
        QTRY_COMPARE(e.received().size(), already + 2);
        QCOMPARE(e.received().at(already).value("value").toString(), QStringLiteral("marker"));
        QVERIFY(e.received().last().value("controlId").toULongLong() != edit);
    }
};

QTEST_MAIN(TstDeviceManagerAction)
#include "tst_devicemanageraction.moc"
