#include "plugindevices.h"
#include "pluginlistmodel.h"

#include "shared/metatypes.h"
#include "shared/plugincommunications.h"

#include <QSignalSpy>
#include <QtTest>

namespace
{
// Ids 1..4: enabled with component, enabled without, disabled with, disabled without.
QList<PluginDevicePtr> fourDevices()
{
    return { pluginDevice(1, QStringLiteral("alpha"), true, true),
        pluginDevice(2, QStringLiteral("beta"), true, false),
        pluginDevice(3, QStringLiteral("gamma"), false, true),
        pluginDevice(4, QStringLiteral("delta"), false, false) };
}

QStringList names(const QAbstractItemModel& model)
{
    QStringList result;
    for (int row = 0; row < model.rowCount(); ++row)
        result << model.index(row, 0).data().toString();
    return result;
}
// Records the switch requests the model sends instead of sending them to a back end.
class RecordingChannel : public Nortavex::PluginCommunications
{
public:
    bool requestEnable(quint64 id, quint64 timeout, quint64 reserved) override
    {
        requests << QStringLiteral("enable %1 %2 %3").arg(id).arg(timeout).arg(reserved);
        return true;
    }
    bool requestDisable(quint64 id, quint64 timeout, quint64 reserved) override
    {
        requests << QStringLiteral("disable %1 %2 %3").arg(id).arg(timeout).arg(reserved);
        return true;
    }
    QStringList requests;
};
} // namespace

// The plug-in list fed by the front end's plug-in channel.
class tst_PluginListModel : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { Nortavex::registerMetaTypes(); }

    void filters_data()
    {
        QTest::addColumn<bool>("onlyWithComponents");
        QTest::addColumn<bool>("onlyEnabled");
        QTest::addColumn<QStringList>("expected");

        QTest::newRow("all") << false << false << QStringList({ "alpha", "beta", "delta", "gamma" });
        QTest::newRow("with components") << true << false << QStringList({ "alpha", "gamma" });
        QTest::newRow("enabled") << false << true << QStringList({ "alpha", "beta" });
        QTest::newRow("enabled with components") << true << true << QStringList({ "alpha" });
    }

    void filters()
    {
        QFETCH(bool, onlyWithComponents);
        QFETCH(bool, onlyEnabled);
        QFETCH(QStringList, expected);

        Nortavex::PluginCommunications channel;
        PluginListModel model(&channel, false, onlyWithComponents, onlyEnabled);
        QCOMPARE(model.rowCount(), 0);
        emit channel.devices(fourDevices());
        QCOMPARE(names(model), expected);
        // A second answer replaces the rows.
        QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
        emit channel.devices({ pluginDevice(1, QStringLiteral("alpha"), true, true) });
        QCOMPARE(reset.count(), 1);
        QCOMPARE(names(model), QStringList({ "alpha" }));
    }

    // Rows are copies carried as internal pointers; the header names the column.
    void rowsAreCopies()
    {
        Nortavex::PluginCommunications channel;
        PluginListModel model(&channel, false, false, false);
        const QList<PluginDevicePtr> listed = fourDevices();
        emit channel.devices(listed);
        const QModelIndex first = model.index(0, 0);
        auto* row = static_cast<PluginDevice*>(first.internalPointer());
        QVERIFY(row);
        QVERIFY(row != listed.first().data());
        QCOMPARE(row->id(), 1);
        listed.first()->setName(QStringLiteral("renamed"));
        QCOMPARE(first.data().toString(), QStringLiteral("alpha"));
        QCOMPARE(model.headerData(0, Qt::Horizontal).toString(), QStringLiteral("Plugins"));
        QVERIFY(!model.index(4, 0).isValid());
        QVERIFY(!model.index(0, 1).isValid());
    }

    // Enabling and disabling mark the row when the back end reports success.
    void enableMarksRow_data()
    {
        QTest::addColumn<bool>("enable");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<int>("id");
        QTest::addColumn<int>("expectedState");

        QTest::newRow("enable ok") << true << true << 3 << int(Qt::Checked);
        QTest::newRow("enable failed") << true << false << 3 << int(Qt::Unchecked);
        QTest::newRow("disable ok") << false << true << 1 << int(Qt::Unchecked);
        QTest::newRow("disable failed") << false << false << 1 << int(Qt::Checked);
    }

    void enableMarksRow()
    {
        QFETCH(bool, enable);
        QFETCH(bool, ok);
        QFETCH(int, id);
        QFETCH(int, expectedState);

        Nortavex::PluginCommunications channel;
        PluginListModel model(&channel, true, false, false);
        emit channel.devices(fourDevices());
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        if (enable)
            emit channel.deviceEnabled(quint64(id), ok);
        else
            emit channel.deviceDisabled(quint64(id), ok);
        QModelIndex row;
        for (int r = 0; r < model.rowCount(); ++r)
            if (model.device(model.index(r))->id() == id)
                row = model.index(r);
        QVERIFY(row.isValid());
        QCOMPARE(row.data(Qt::CheckStateRole).toInt(), expectedState);
        QCOMPARE(changed.count(), ok ? 1 : 0);
        QVERIFY(model.flags(row) & Qt::ItemIsUserCheckable);
    }

    void sortedByNameIgnoringCase()
    {
        Nortavex::PluginCommunications channel;
        PluginListModel model(&channel, true, false, false);
        emit channel.devices({ pluginDevice(1, QStringLiteral("zeta")),
            pluginDevice(2, QStringLiteral("Beta")), pluginDevice(3, QStringLiteral("alpha")) });
        QCOMPARE(names(model), QStringList({ "alpha", "Beta", "zeta" }));
        emit channel.devices({});
        QCOMPARE(model.rowCount(), 0);
    }

    // A tick only asks; the row changes when the back end confirms.
    void tickSendsRequest_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("role");
        QTest::addColumn<int>("value");
        QTest::addColumn<QStringList>("requests");

        // Sorted: alpha(1, on), beta(2, on), delta(4, off), gamma(3, off).
        QTest::newRow("tick a disabled device")
            << 3 << int(Qt::CheckStateRole) << int(Qt::Checked) << QStringList({ "enable 3 1000 0" });
        QTest::newRow("clear an enabled device")
            << 0 << int(Qt::CheckStateRole) << int(Qt::Unchecked) << QStringList({ "disable 1 1000 0" });
        QTest::newRow("display role changes nothing") << 0 << int(Qt::DisplayRole) << 0 << QStringList();
    }

    void tickSendsRequest()
    {
        QFETCH(int, row);
        QFETCH(int, role);
        QFETCH(int, value);
        QFETCH(QStringList, requests);

        RecordingChannel channel;
        PluginListModel model(&channel, true, false, false);
        emit channel.devices(fourDevices());
        const int before = model.index(row).data(Qt::CheckStateRole).toInt();
        QVERIFY(model.setData(model.index(row), value, role));
        QCOMPARE(channel.requests, requests);
        QCOMPARE(model.index(row).data(Qt::CheckStateRole).toInt(), before);
        QCOMPARE(model.index(row).data().toString(), names(model).at(row));
        QVERIFY(!model.setData(QModelIndex(), int(Qt::Checked), Qt::CheckStateRole));
    }

    void notCheckableHasNoCheckState()
    {
        Nortavex::PluginCommunications channel;
        PluginListModel model(&channel, false, false, false);
        emit channel.devices(fourDevices());
        QVERIFY(!model.index(0, 0).data(Qt::CheckStateRole).isValid());
        QVERIFY(!(model.flags(model.index(0, 0)) & Qt::ItemIsUserCheckable));
    }
};

QTEST_MAIN(tst_PluginListModel)
#include "tst_pluginlistmodel.moc"
