// The file test in the engine: an existing file or directory runs the first node, a missing path
// the second, and the action hands that run's result on; an empty path runs nothing.

#include "actionsfixture.h"

#include <QtTest>

using namespace Nortavex;
using namespace EngineFixture;
using namespace ActionsFixture;

Q_DECLARE_METATYPE(QList<quint64>)

class TstFileExists : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;

private slots:
    void initTestCase()
    {
        qRegisterMetaType<QList<quint64>>();
        QFile file(m_dir.filePath(QStringLiteral("present.txt")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(QDir(m_dir.path()).mkdir(QStringLiteral("sub")));
    }

    void branches_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("notFoundResult");
        QTest::addColumn<QList<quint64>>("commands");
        QTest::addColumn<int>("errors");
        QTest::newRow("file") << "present.txt" << 2 << QList<quint64> { 21, 12 } << 0;
        QTest::newRow("directory") << "sub" << 2 << QList<quint64> { 21, 12 } << 0;
        QTest::newRow("missing") << "absent.txt" << 2 << QList<quint64> { 31, 12 } << 0;
        // The not-found branch stops: its result stops the macro too, so command 12 never runs.
        QTest::newRow("missing, stopped") << "absent.txt" << 0 << QList<quint64> { 31 } << 0;
        QTest::newRow("empty") << "" << 2 << QList<quint64> { 12 } << 1;
    }

    void branches()
    {
        QFETCH(QString, path);
        QFETCH(int, notFoundResult);
        QFETCH(QList<quint64>, commands);
        QFETCH(int, errors);
        ActionsEngine e;
        QVERIFY(e.ok);
        auto file = makeFile();
        auto m10 = add(file, BaseNode::MacroCommandNodeType, 10);
        addEvent(m10, 9, QStringLiteral("go"));
        auto test = actionCommand(m10, 11, 30);
        test->action()->setsValue1(path.isEmpty() ? path : m_dir.filePath(path));
        test->action()->setFileGUID1(file->fileId());
        test->action()->setlValue1(20);
        test->action()->setFileGUID2(file->fileId());
        test->action()->setlValue2(30);
        testCommand(m10, 12);
        testCommand(add(file, BaseNode::MacroCommandNodeType, 20), 21);
        testCommand(add(file, BaseNode::MacroCommandNodeType, 30), 31, notFoundResult);
        QVERIFY(e.engine().tree().addFile(file));
        QList<QVariantList> logs;
        QCOMPARE(e.run(QStringLiteral("go"), &logs), commands);
        QCOMPARE(logs.size(), errors);
        if (errors) {
            QCOMPARE(logs.first().at(1).toString(), QStringLiteral("Zandor Actions / File Exists"));
            QCOMPARE(logs.first().at(2).toString(), QStringLiteral("No filename defined"));
            QCOMPARE(logs.first().at(4).toULongLong(), quint64(11));
        }
    }
};

QTEST_MAIN(TstFileExists)
#include "tst_fileexists.moc"
