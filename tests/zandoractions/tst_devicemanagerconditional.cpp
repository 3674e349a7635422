// The device-manager condition in a conditional node of a real engine on the test plug-in's
// component: the device-state mask, every comparison, paths, and the failures with their logs.

#include "dmfixture.h"
#include "httpfixture.h"

#include "shared/conditionalnode.h"
#include "shared/device.h"

using namespace Nortavex;
using namespace EngineFixture;
using namespace ActionsFixture;
using namespace DmFixture;

Q_DECLARE_METATYPE(QList<quint64>)
Q_DECLARE_METATYPE(Nortavex::Device::Status)

namespace
{

// Macro 10 runs on "go": the condition 11 holding test command 21.
FileNodePtr build(const QString& target, const QString& code, const QString& mask, const QString& expected)
{
    auto file = makeFile();
    auto m10 = add(file, BaseNode::MacroCommandNodeType, 10);
    addEvent(m10, 9, QStringLiteral("go"));
    auto condition = add(m10, BaseNode::ConditionalNodeType, 11).staticCast<ConditionalNode>();
    condition->setActionType(ActionsId);
    condition->setActionSubType(54);
    condition->action()->setiValue1(target);
    condition->action()->setiValue2(code);
    condition->action()->setiValue3(mask);
    condition->action()->setsValue1(expected);
    testCommand(condition, 21);
    return file;
}

} // namespace

class TstDeviceManagerConditional : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { qRegisterMetaType<QList<quint64>>(); }

    void conditions_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("current");
        QTest::addColumn<Device::Status>("status");
        QTest::addColumn<QString>("mask");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<bool>("holds");
        QTest::addColumn<int>("logs");
        QTest::addColumn<QString>("debug");
        const Device::Status unknown = Device::UNKNOWN;
        const Device::Status ok = Device::OK;
        const Device::Status error = Device::ERROR;
        const QString none;
        QTest::newRow("mask 7, unknown control") << "99999"
                                                 << "" << ok << "7"
                                                 << "10"
                                                 << "" << false << 1 << none;
        QTest::newRow("mask 0, unknown control") << "99999"
                                                 << "" << ok << "0"
                                                 << "10"
                                                 << "" << false << 1 << none;
        QTest::newRow("mask empty, unknown control") << "99999"
                                                     << "" << ok << ""
                                                     << "10"
                                                     << "" << false << 1 << none;
        QTest::newRow("mask 2, unknown control") << "99999"
                                                 << "" << ok << "2"
                                                 << "10"
                                                 << "" << false << 1 << none;
        QTest::newRow("mask 2, status 0") << "EDIT"
                                          << "x" << unknown << "2"
                                          << "10"
                                          << "" << false << 0 << none;
        QTest::newRow("mask 2, status 1") << "EDIT"
                                          << "x" << ok << "2"
                                          << "10"
                                          << "" << true << 0 << none;
        QTest::newRow("mask 5, status 0") << "EDIT"
                                          << "x" << unknown << "5"
                                          << "10"
                                          << "" << true << 0 << none;
        QTest::newRow("mask 5, status 1") << "EDIT"
                                          << "x" << ok << "5"
                                          << "10"
                                          << "" << false << 0 << none;
        QTest::newRow("mask 5, status 2") << "EDIT"
                                          << "x" << error << "5"
                                          << "10"
                                          << "" << true << 0 << none;
        QTest::newRow("code 10 readable") << "EDIT"
                                          << "any" << ok << "7"
                                          << "10"
                                          << "" << true << 0 << none;
        QTest::newRow("code 5, 11 > 10") << "EDIT"
                                         << "11" << ok << "0"
                                         << "5"
                                         << "10" << true << 0 << none;
        QTest::newRow("code 5, 10 > 10") << "EDIT"
                                         << "10" << ok << "0"
                                         << "5"
                                         << "10" << false << 0 << none;
        QTest::newRow("code 5, abc > 10") << "EDIT"
                                          << "abc" << ok << "0"
                                          << "5"
                                          << "10" << false << 0 << none;
        QTest::newRow("code 6, 9 < 10") << "EDIT"
                                        << "9" << ok << "0"
                                        << "6"
                                        << "10" << true << 0 << none;
        QTest::newRow("code 1, 100") << "EDIT"
                                     << "100" << ok << "0"
                                     << "1"
                                     << "100" << true << 0 << none;
        QTest::newRow("code 1, 0100") << "EDIT"
                                      << "0100" << ok << "0"
                                      << "1"
                                      << "100" << false << 0 << none;
        QTest::newRow("code 2, 0100") << "EDIT"
                                      << "0100" << ok << "0"
                                      << "2"
                                      << "100" << true << 0 << none;
        QTest::newRow("code 3, 0100") << "EDIT"
                                      << "0100" << ok << "0"
                                      << "3"
                                      << "100" << true << 0 << none;
        QTest::newRow("code 4, 0100") << "EDIT"
                                      << "0100" << ok << "0"
                                      << "4"
                                      << "100" << false << 0 << none;
        QTest::newRow("code 1, case") << "EDIT"
                                      << "On" << ok << "0"
                                      << "1"
                                      << "on" << false << 0 << none;
        QTest::newRow("by path") << "///Test device///edit"
                                 << "on" << ok << "0"
                                 << "1"
                                 << "on" << true << 0 << none;
        // The label (value "7") comes first among the controls the path names.
        QTest::newRow("first path match") << "///Test device///*"
                                          << "on" << ok << "0"
                                          << "1"
                                          << "7" << true << 0 << none;
        QTest::newRow("path matching nothing")
            << "///Test device///nothing"
            << "" << ok << "0"
            << "10"
            << "" << false << 0 << "DeviceManagerConditional::testConditional / Could not find control.";
        QTest::newRow("invalid path")
            << "a///b"
            << "" << ok << "0"
            << "10"
            << "" << false << 0 << "DeviceManagerConditional::testConditional / error";
        QTest::newRow("never edited")
            << "EDIT"
            << "x" << ok << ""
            << ""
            << "" << false << 0 << "DeviceManagerConditional::testConditional / unknown op.";
        QTest::newRow("code 7") << "EDIT"
                                << "x" << ok << "0"
                                << "7"
                                << "" << false << 0
                                << "DeviceManagerConditional::testConditional / unknown op.";
    }

    void conditions()
    {
        QFETCH(QString, target);
        QFETCH(QString, current);
        QFETCH(Device::Status, status);
        QFETCH(QString, mask);
        QFETCH(QString, code);
        QFETCH(QString, expected);
        QFETCH(bool, holds);
        QFETCH(int, logs);
        QFETCH(QString, debug);
        DmEngine e;
        QVERIFY(e.ok);
        const quint64 edit = e.controlId(QStringLiteral("edit"));
        if (target == QLatin1String("EDIT"))
            target = QString::number(edit);
        if (!current.isEmpty())
            QVERIFY(e.setValue(edit, current));
        Device* device = e.collection()->findDevices(QStringLiteral("test-device")).value(0);
        QVERIFY(device);
        device->setHardwareStatus(status);
        QTRY_VERIFY([&] {
            Device::Status stored = Device::UNKNOWN;
            return e.storage()->getDeviceStatusOfControl(edit, stored) && stored == status;
        }());
        QVERIFY(e.engine().tree().addFile(build(target, code, mask, expected)));
        HttpFixture::DebugLines lines;
        QList<QVariantList> logged;
        QCOMPARE(e.run(QStringLiteral("go"), &logged), holds ? QList<quint64> { 21 } : QList<quint64>());
        QCOMPARE(logged.size(), logs);
        if (logs) {
            QCOMPARE(logged.first().at(1).toString(), QStringLiteral("Device Manager Conditional"));
            QCOMPARE(logged.first().at(2).toString(), QStringLiteral("Could not find control"));
            QCOMPARE(logged.first().at(4).toULongLong(), quint64(11));
        }
        if (!debug.isEmpty())
            QCOMPARE(lines.count(debug), 1);
    }
};

QTEST_MAIN(TstDeviceManagerConditional)
#include "tst_devicemanagerconditional.moc"
