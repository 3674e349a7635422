// The capture tree model fed by add() calls: grouping, merging, counts and the texts of every
// column, its insertion notices and clear(). Windows that do not exist stand in for real ones
// (their names read empty); real windows are grouped in the capture test.

#include "capturemodel.h"

#include <QIcon>
#include <QtTest>

namespace
{
QString cell(const QAbstractItemModel& model, const QModelIndex& index, int column)
{
    const QVariant value = model.data(model.index(index.row(), column, index.parent()));
    return value.isValid() ? value.toString() : QStringLiteral("~");
}

// One line per row, indented by level: every column, "~" for an empty (invalid) cell.
QStringList dump(const QAbstractItemModel& model, const QModelIndex& parent = QModelIndex(), int level = 0)
{
    QStringList lines;
    for (int row = 0; row < model.rowCount(parent); ++row) {
        const QModelIndex index = model.index(row, 0, parent);
        QStringList cells;
        for (int column = 0; column < model.columnCount(parent); ++column)
            cells << cell(model, index, column);
        lines << QString(level * 2, QLatin1Char(' ')) + cells.join(QLatin1Char('|'));
        lines << dump(model, index, level + 1);
    }
    return lines;
}

void addAll(CaptureModel& model, const QStringList& calls)
{
    for (const QString& call : calls) {
        const QStringList f = call.split(QLatin1Char(' '));
        model.add(HWND(f[0].toUInt()), f[1].toLongLong(), f[2].toLongLong(), f[3].toLongLong());
    }
}

QString lp(int x, int y)
{
    return QString::number((qint64(y) << 16) | x);
}
} // namespace

class TstCaptureModel : public QObject
{
    Q_OBJECT

private slots:
    void cleanup() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

    void add_data()
    {
        QTest::addColumn<QStringList>("calls");
        QTest::addColumn<QStringList>("rows");
        const QString exe = QStringLiteral("|~|~|~|~");
        const QString window = QStringLiteral("  |~|~|~|");
        QTest::newRow("left down at 20,40 with Ctrl")
            << QStringList { "101 513 9 " + lp(20, 40) }
            << QStringList { exe, window,
                   "    WM_LBUTTONDOWN|" + lp(20, 40) + "|9|1|20,40 [Ctrl Key] [Left Mouse]" };
        QTest::newRow("same message twice counts 2")
            << QStringList { "101 513 1 " + lp(1, 2), "101 513 1 " + lp(1, 2) }
            << QStringList { exe, window, "    WM_LBUTTONDOWN|" + lp(1, 2) + "|1|2|1,2 [Left Mouse]" };
        QTest::newRow("another lParam is another row")
            << QStringList { "101 513 1 " + lp(1, 2), "101 513 1 " + lp(1, 3), "101 513 1 " + lp(1, 2) }
            << QStringList { exe, window, "    WM_LBUTTONDOWN|" + lp(1, 2) + "|1|2|1,2 [Left Mouse]",
                   "    WM_LBUTTONDOWN|" + lp(1, 3) + "|1|1|1,3 [Left Mouse]" };
        QTest::newRow("every key text in order") << QStringList { "101 516 31 " + lp(0, 0) }
                                                 << QStringList { exe, window,
                                                        "    WM_RBUTTONDOWN|0|31|1|0,0 [Ctrl Key] [Left "
                                                        "Mouse] [Middle Mouse] [Right Mouse] [Shift Key]" };
        QTest::newRow("double click and point as unsigned words")
            << QStringList { "101 515 0 -1" }
            << QStringList { exe, window, "    WM_LBUTTONDBLCLK|-1|0|1|65535,65535" };
        QTest::newRow("right double click has no description")
            << QStringList { "101 518 2 5" } << QStringList { exe, window, "    WM_RBUTTONDBLCLK|5|2|1|~" };
        QTest::newRow("wheel down -120")
            << QStringList { "101 522 4287102976 " + lp(7, 8) }
            << QStringList { exe, window, "    WM_MOUSEWHEEL|" + lp(7, 8) + "|4287102976|1|7,8 - d=-120" };
        QTest::newRow("wheel up with Shift")
            << QStringList { "101 522 7864324 " + lp(7, 8) }
            << QStringList { exe, window,
                   "    WM_MOUSEWHEEL|" + lp(7, 8) + "|7864324|1|7,8 - d=120 [Shift Key]" };
        QTest::newRow("app command 10")
            << QStringList { "101 793 101 655360" }
            << QStringList { exe, window, "    WM_APPCOMMAND|655360|101|1|Volume Up" };
        QTest::newRow("app command with device bits")
            << QStringList { "101 793 0 " + QString::number(0x800A << 16) }
            << QStringList { exe, window,
                   "    WM_APPCOMMAND|" + QString::number(0x800A << 16) + "|0|1|Unknown App Command" };
        QTest::newRow("app commands 24, 26, 54, 0, 7, 55")
            << QStringList { "101 793 0 1572864", "101 793 0 1703936", "101 793 0 3538944", "101 793 0 0",
                   "101 793 0 458752", "101 793 0 3604480" }
            << QStringList { exe, window, "    WM_APPCOMMAND|1572864|0|1|Volume Mute",
                   "    WM_APPCOMMAND|1703936|0|1|Microphone Volume Up",
                   "    WM_APPCOMMAND|3538944|0|1|DWM Flip 3D", "    WM_APPCOMMAND|0|0|1|Unknown App Command",
                   "    WM_APPCOMMAND|458752|0|1|Unknown App Command",
                   "    WM_APPCOMMAND|3604480|0|1|Unknown App Command" };
        QTest::newRow("named and unnamed ids")
            << QStringList { "101 273 5 0", "101 274 61472 0", "101 512 1 2" }
            << QStringList { exe, window, "    WM_COMMAND|0|5|1|~", "    WM_SYSCOMMAND|0|61472|1|~",
                   "    512|2|1|1|~" };
        QTest::newRow("two windows of one program")
            << QStringList { "101 273 1 0", "102 273 1 0", "101 273 2 0" }
            << QStringList { exe, window, "    WM_COMMAND|0|1|1|~", "    WM_COMMAND|0|2|1|~", window,
                   "    WM_COMMAND|0|1|1|~" };
    }

    void add()
    {
        QFETCH(QStringList, calls);
        QFETCH(QStringList, rows);
        CaptureModel model;
        addAll(model, calls);
        QCOMPARE(dump(model), rows);
    }

    // A new program's first message: its executable and window rows are announced, the message
    // row comes with its window; later messages are announced or change a count.
    void notices()
    {
        CaptureModel model;
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        model.add(7, 513, 1, 0);
        QCOMPARE(inserted.size(), 2);
        QVERIFY(!inserted.at(0).at(0).value<QModelIndex>().isValid());
        QCOMPARE(inserted.at(1).at(0).value<QModelIndex>(), model.index(0, 0));
        QCOMPARE(model.rowCount(model.index(0, 0, model.index(0, 0))), 1);
        model.add(7, 516, 2, 0);
        QCOMPARE(inserted.size(), 3);
        QCOMPARE(inserted.at(2).at(0).value<QModelIndex>(), model.index(0, 0, model.index(0, 0)));
        QCOMPARE(inserted.at(2).at(1).toInt(), 1);
        model.add(7, 516, 2, 0);
        QCOMPARE(inserted.size(), 3);
        QCOMPARE(changed.size(), 1);
        const QModelIndex message = changed.first().at(0).value<QModelIndex>();
        QCOMPARE(message.row(), 1);
        QCOMPARE(model.data(model.index(1, 3, message.parent())).toString(), QStringLiteral("2"));
    }

    void clearEmptiesAtOnce()
    {
        CaptureModel model;
        model.add(7, 513, 1, 0);
        model.add(8, 513, 1, 0);
        model.clear();
        QCOMPARE(model.rowCount(), 0);
        // A known window starts over with its program and window rows.
        model.add(7, 513, 1, 0);
        QCOMPARE(model.rowCount(), 1);
        QCOMPARE(model.rowCount(model.index(0, 0)), 1);
        QCOMPARE(model.data(model.index(0, 3, model.index(0, 0, model.index(0, 0)))).toString(),
            QStringLiteral("1"));
    }

    void headersAndIcons()
    {
        CaptureModel model;
        QStringList headers;
        for (int section = 0; section < 6; ++section) {
            const QVariant value = model.headerData(section, Qt::Horizontal);
            headers << (value.isValid() ? value.toString() : QStringLiteral("~"));
        }
        QCOMPARE(headers, QStringList({ "Name", "lParam", "wParam", "Name/Count", "Classname", "~" }));
        QVERIFY(!model.headerData(0, Qt::Vertical).isValid());
        QVERIFY(!model.headerData(0, Qt::Horizontal, Qt::ToolTipRole).isValid());
        model.add(7, 513, 1, 0);
        const QModelIndex executable = model.index(0, 0);
        const QModelIndex window = model.index(0, 0, executable);
        const QModelIndex message = model.index(0, 0, window);
        for (const QModelIndex& index : { executable, window, message }) {
            QVERIFY(!qvariant_cast<QIcon>(model.data(index, Qt::DecorationRole)).availableSizes().isEmpty());
            QVERIFY(!model.data(model.index(index.row(), 1, index.parent()), Qt::DecorationRole).isValid());
            QVERIFY(!model.data(index, Qt::ToolTipRole).isValid());
        }
        QCOMPARE(model.parent(message), window);
        QCOMPARE(model.parent(window), executable);
        QVERIFY(!model.parent(executable).isValid());
        QVERIFY(!model.index(1, 0, window).isValid());
        QCOMPARE(model.columnCount(message), 5);
    }
};

QTEST_MAIN(TstCaptureModel)
#include "tst_capturemodel.moc"
