// The engine's stored files when they are odd: too large, written by another version, or not
// loadable. Nothing of the user's may be overwritten or forgotten.

#include "enginefixture.h"

#include "shared/locallink.h"
#include "shared/metatypes.h"
#include "shared/zdlcommunications.h"
#include "shared/zdlservice.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QtTest>

using namespace Nortavex;
using namespace EngineFixture;

namespace
{

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeAll(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// A node file as another program could have written it: a file node holding `inner`, with
// `attributes` on the file node.
QByteArray zdlText(const QByteArray& inner, const QByteArray& attributes = QByteArray())
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<zdl version=\"1\"><node kind=\"1\" id=\"0\" "
           "fileId=\"{0b7c9d2e-4f61-4a8b-9c3d-5e6f7a8b9c0d}\""
        + attributes + ">" + inner + "</node></zdl>\n";
}

QByteArray manyAttributes(int count)
{
    QByteArray attributes;
    attributes.reserve(count * 10);
    for (int i = 0; i < count; ++i)
        attributes += " a" + QByteArray::number(i) + "=\"\"";
    return attributes;
}

QByteArray manyGroups(int count)
{
    QByteArray inner;
    for (int i = 1; i <= count; ++i)
        inner += "<node kind=\"2\" id=\"" + QByteArray::number(i) + "\"/>";
    return inner;
}

} // namespace

class TstStoredFiles : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { registerMetaTypes(); }

    void unreadableSettingsAreSetAsideNeverOverwritten_data()
    {
        QTest::addColumn<QByteArray>("contents");
        // Valid JSON, but larger than any settings file this version writes.
        QTest::newRow("too large") << QByteArray("{\"city\":\"Bergen\",\"notes\":\"")
                + QByteArray(5 * 1024 * 1024, 'n') + QByteArray("\"}");
        QTest::newRow("damaged") << QByteArray("{\"city\":\"Bergen\",");
    }

    void unreadableSettingsAreSetAsideNeverOverwritten()
    {
        QFETCH(QByteArray, contents);
        QTemporaryDir dir;
        const QString store = dir.filePath(Settings::storeFileName());
        const QString aside = store + QStringLiteral(".damaged");
        QVERIFY(writeAll(aside, "an earlier damaged file"));
        QVERIFY(writeAll(store, contents));
        {
            Settings settings(dir.path(), dir.path(), QStringLiteral("h"), QStringLiteral("u"), true);
            QCOMPARE(settings.city(), QString());
            settings.setCity(QStringLiteral("Oslo")); // a save with the defaults
        }
        // The earlier damaged file is untouched; this one is kept beside it, whole.
        QCOMPARE(readAll(aside), QByteArray("an earlier damaged file"));
        QCOMPARE(readAll(aside + QStringLiteral(".2")), contents);
        Settings again(dir.path(), dir.path(), QStringLiteral("h"), QStringLiteral("u"), true);
        QCOMPARE(again.city(), QStringLiteral("Oslo"));
    }

    void unknownSettingsKeysSurviveASave()
    {
        QTemporaryDir dir;
        const QString store = dir.filePath(Settings::storeFileName());
        const QJsonObject future { { QStringLiteral("city"), QStringLiteral("Bergen") },
            { QStringLiteral("fromANewerVersion"),
                QJsonObject { { QStringLiteral("list"), QJsonArray { 1, QStringLiteral("two"), true } } } },
            { QStringLiteral("aNumber"), 2.5 } };
        QVERIFY(writeAll(store, QJsonDocument(future).toJson()));
        {
            Settings settings(dir.path(), dir.path(), QStringLiteral("h"), QStringLiteral("u"), true);
            QCOMPARE(settings.city(), QStringLiteral("Bergen"));
            settings.setCity(QStringLiteral("Oslo"));
            // Unknown keys are not the front ends' business.
            QVERIFY(!settings.serialize().contains(QStringLiteral("fromANewerVersion")));
        }
        const QJsonObject written = QJsonDocument::fromJson(readAll(store)).object();
        QCOMPARE(written.value(QStringLiteral("city")).toString(), QStringLiteral("Oslo"));
        QCOMPARE(written.value(QStringLiteral("fromANewerVersion")),
            future.value(QStringLiteral("fromANewerVersion")));
        QCOMPARE(written.value(QStringLiteral("aNumber")).toDouble(), 2.5);
    }

    void aNodeFileThatFailsToLoadStaysOpenAcrossStarts()
    {
        Fixture f;
        QDir().mkpath(f.dataDir());
        FileNodePtr file = makeFile(QStringLiteral("house"));
        add(file, BaseNode::GroupNodeType, 2, QStringLiteral("lights"));
        const QString good = f.dataDir() + QStringLiteral("/house.zdl");
        const QString broken = f.dataDir() + QStringLiteral("/garden.zdl");
        QVERIFY(ZDLTree::save(good, file));
        const QByteArray brokenBytes("<?xml version=\"1.0\"?><zdl version=\"1\"><file name=\"garden\"");
        QVERIFY(writeAll(broken, brokenBytes));
        f.settings->setOpenFiles({ good, broken });
        QSignalSpy logged(f.engine.get(), &Engine::logSent);
        QVERIFY(f.engine->start());
        QCOMPARE(f.engine->tree().files().size(), 1);
        bool named = false;
        for (const QList<QVariant>& args : qAsConst(logged))
            named = named || args.at(2).toString().contains(broken);
        QVERIFY(named);

        // Saving every file stores the open list again: the broken one is still in it.
        LocalLink link(*f.hub, 1);
        ZDLCommunications zdl;
        link.attach(&zdl);
        QSignalSpy saved(&zdl, &ZDLCommunications::save);
        QVERIFY(zdl.saveRequest(QString(), 1000));
        QVERIFY(saved.wait());
        QCOMPARE(f.settings->openFiles(), QStringList({ good, broken }));
        QCOMPARE(readAll(broken), brokenBytes);

        // Next start: still listed, still reported.
        f.engine.reset();
        f.hub.reset(new EngineHub);
        f.settings.reset(new Settings(
            f.appDir(), f.dataDir(), QStringLiteral("testhost"), QStringLiteral("tester"), true));
        QCOMPARE(f.settings->openFiles(), QStringList({ good, broken }));
        f.engine.reset(new Engine(*f.settings, *f.hub, f.appDir()));
        QSignalSpy loggedAgain(f.engine.get(), &Engine::logSent);
        QVERIFY(f.engine->start());
        QVERIFY(!loggedAgain.isEmpty());
        QCOMPARE(f.engine->tree().files().size(), 1);
        f.engine->zdlService()->saveFile(QString());
        QCOMPARE(f.settings->openFiles(), QStringList({ good, broken }));
    }

    void aNodeFileTooLargeToSendIsAnsweredWithAFailure()
    {
        Fixture f;
        QVERIFY(f.engine->start());
        FileNodePtr file = makeFile(QStringLiteral("huge"));
        // Texts of a few nodes that together are larger than one frame may carry.
        for (int i = 0; i < 5; ++i)
            add(file, BaseNode::GroupNodeType, quint64(2 + i),
                QString(8 * 1024 * 1024, QLatin1Char('a' + i)));
        QVERIFY(f.engine->tree().addFile(file));
        LocalLink link(*f.hub, 1);
        ZDLCommunications zdl;
        link.attach(&zdl);
        QSignalSpy got(&zdl, &ZDLCommunications::get);
        QSignalSpy logged(f.engine.get(), &Engine::logSent);
        QVERIFY(zdl.getRequest(file->fileId(), 1000));
        QVERIFY(got.wait());
        QCOMPARE(got.first().at(0).toString(), file->fileId());
        QVERIFY(got.first().at(1).value<BaseNodePtr>().isNull());
        bool told = false;
        for (const QList<QVariant>& args : qAsConst(logged))
            told = told || args.at(2).toString().contains(QStringLiteral("too large to send"));
        QVERIFY(told);
    }

    void overLimitNodeFilesAreRefusedAtStartAndKept_data()
    {
        QTest::addColumn<QString>("setting");
        QTest::addColumn<int>("value");
        QTest::addColumn<QByteArray>("contents");
        QTest::addColumn<QString>("reason");
        QTest::newRow("a 3 MiB file over a 2 MiB cap")
            << QStringLiteral("nodeFileMaxBytes") << 2 * 1024 * 1024
            << zdlText("<comment>" + QByteArray(3 * 1024 * 1024, 'c') + "</comment>")
            << QStringLiteral("larger than 2097152 bytes");
        QTest::newRow("a comment over the text cap")
            << QStringLiteral("nodeMaxTextLength") << 4096
            << zdlText("<comment>" + QByteArray(4097, 'c') + "</comment>")
            << QStringLiteral("text longer than allowed");
        // Read by the square of the count, this alone would hold the start for many minutes.
        QTest::newRow("300,000 attributes on one node")
            << QString() << 0 << zdlText(QByteArray(), manyAttributes(300000))
            << QStringLiteral("has an element with more than 64 attributes");
        QTest::newRow("more nodes than the engine may hold")
            << QStringLiteral("engineMaxNodes") << 50 << zdlText(manyGroups(100))
            << QStringLiteral("more nodes than may be held");
    }

    void overLimitNodeFilesAreRefusedAtStartAndKept()
    {
        QFETCH(QString, setting);
        QFETCH(int, value);
        QFETCH(QByteArray, contents);
        QFETCH(QString, reason);
        Fixture f;
        QDir().mkpath(f.dataDir());
        FileNodePtr file = makeFile(QStringLiteral("house"));
        add(file, BaseNode::GroupNodeType, 2, QStringLiteral("lights"));
        const QString good = f.dataDir() + QStringLiteral("/house.zdl");
        const QString over = f.dataDir() + QStringLiteral("/over.zdl");
        QVERIFY(ZDLTree::save(good, file));
        QVERIFY(writeAll(over, contents));
        if (!setting.isEmpty())
            QVERIFY(f.settings->setValue(setting, value));
        f.settings->setOpenFiles({ good, over });
        QSignalSpy logged(f.engine.get(), &Engine::logSent);
        QVERIFY(f.engine->start());

        // Refused with a line naming the file and why; the good file is open and answered for.
        bool named = false;
        for (const QList<QVariant>& args : qAsConst(logged))
            named = named || (args.at(2).toString().contains(over) && args.at(2).toString().contains(reason));
        QVERIFY2(named, qPrintable(reason));
        LocalLink link(*f.hub, 1);
        ZDLCommunications zdl;
        link.attach(&zdl);
        QSignalSpy listed(&zdl, &ZDLCommunications::list);
        QVERIFY(zdl.listRequest(1000));
        QVERIFY(listed.wait());
        QCOMPARE(listed.first().at(0).toStringList(), QStringList { file->fileId() });

        // Saving everything leaves it as it was and still in the list for the next start.
        QSignalSpy saved(&zdl, &ZDLCommunications::save);
        QVERIFY(zdl.saveRequest(QString(), 1000));
        QVERIFY(saved.wait());
        QCOMPARE(f.settings->openFiles(), QStringList({ good, over }));
        QVERIFY(readAll(over) == contents);
    }
};

QTEST_MAIN(TstStoredFiles)
#include "tst_storedfiles.moc"
