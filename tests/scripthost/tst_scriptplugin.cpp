// Descriptor discovery: the real scripthost plug-in reads ".plugin" files below the engine's
// script plug-in directory; bad descriptors give an error line each and never hide the others.

#include "enginefixture.h"

#include "scriptfixture.h"

#include "zandor/izandorplugin6.h"

#include <QPluginLoader>
#include <QtTest>

using namespace Nortavex;
using namespace EngineFixture;
using namespace ScriptFixture;

typedef QMap<QString, QString> Files;
Q_DECLARE_METATYPE(Files)

namespace
{

const QString idError = QStringLiteral("plugin id is set to 0 or missing, this is not valid.");

QString good(int id, const QString& name = QStringLiteral("ok"))
{
    return QStringLiteral("name = '%1'\ndescription = 'd'\nid = %2\nbackEndScriptName = 'none'\n")
        .arg(name)
        .arg(id);
}

} // namespace

class TstScriptPlugin : public QObject
{
    Q_OBJECT

private slots:
    void discovery_data()
    {
        QTest::addColumn<Files>("files");
        // "name|id|component manager", sorted.
        QTest::addColumn<QStringList>("devices");
        // Relative path of each failing descriptor, and the error text (a part of it).
        QTest::addColumn<QStringList>("failed");
        QTest::addColumn<QString>("error");

        QTest::newRow("nothing") << Files {} << QStringList {} << QStringList {} << QString();
        QTest::newRow("sub-sub-directory") << Files { { "a/b/c/deep.plugin", good(11, "deep") } }
                                           << QStringList { "deep|11|0" } << QStringList {} << QString();
        QTest::newRow("directory named like a descriptor")
            << Files { { "x.plugin/inner.plugin", good(12, "inner") } } << QStringList { "inner|12|0" }
            << QStringList {} << QString();
        QTest::newRow("capital extension")
            << Files { { "upper.PLUGIN", good(13) } } << QStringList {} << QStringList {} << QString();
        QTest::newRow("other extension")
            << Files { { "notes.plugin.txt", good(13) } } << QStringList {} << QStringList {} << QString();
        QTest::newRow("id 0") << Files { { "zero.plugin", "name = 'z'\nid = 0\n" } } << QStringList {}
                              << QStringList { "zero.plugin" } << idError;
        QTest::newRow("no id") << Files { { "none.plugin", "name = 'z'\n" } } << QStringList {}
                               << QStringList { "none.plugin" } << idError;
        QTest::newRow("id table") << Files { { "table.plugin", "name = 'z'\nid = {}\n" } } << QStringList {}
                                  << QStringList { "table.plugin" } << idError;
        QTest::newRow("id text not a number") << Files { { "text.plugin", "name = 'z'\nid = 'abc'\n" } }
                                              << QStringList {} << QStringList { "text.plugin" } << idError;
        QTest::newRow("id minus one")
            << Files { { "m.plugin", "name = 'm'\nid = -1\ndescription = 'd'\n" } }
            << QStringList { "m|18446744073709551615|0" } << QStringList {} << QString();
        QTest::newRow("id digits text")
            << Files { { "s.plugin", "name = 's'\nid = '42'\ndescription = 'd'\n" } }
            << QStringList { "s|42|0" } << QStringList {} << QString();
        QTest::newRow("no name") << Files { { "n.plugin", "id = 5\n" } } << QStringList { "NOT FOUND|5|0" }
                                 << QStringList {} << QString();
        QTest::newRow("number as name") << Files { { "n.plugin", "id = 5\nname = 12\n" } }
                                        << QStringList { "12|5|0" } << QStringList {} << QString();
        QTest::newRow("manager flag as text")
            << Files { { "f.plugin", good(6, "f") + "backEndComponentManager = 'true'\n" } }
            << QStringList { "f|6|0" } << QStringList {} << QString();
        QTest::newRow("manager flag true")
            << Files { { "f.plugin", good(6, "f") + "backEndComponentManager = true\n" } }
            << QStringList { "f|6|1" } << QStringList {} << QString();
        QTest::newRow("same id twice") << Files { { "a.plugin", good(8, "a") }, { "b.plugin", good(8, "b") } }
                                       << QStringList { "a|8|0", "b|8|0" } << QStringList {} << QString();
        QTest::newRow("field of plugin") << Files { { "p.plugin", "plugin.id = 9\nplugin.name = 'p'\n" } }
                                         << QStringList { "p|9|0" } << QStringList {} << QString();
        QTest::newRow("standard library reachable")
            << Files { { "l.plugin", "id = 10\nname = string.upper('low')\n" } } << QStringList { "LOW|10|0" }
            << QStringList {} << QString();
        QTest::newRow("syntax error beside a good one")
            << Files { { "bad.plugin", "id = = 3" }, { "sub/good.plugin", good(14, "good") } }
            << QStringList { "good|14|0" } << QStringList { "bad.plugin" } << QString("unexpected symbol");
        QTest::newRow("runtime error beside a good one")
            << Files { { "boom.plugin", "error('descriptor exploded')" },
                   { "good.plugin", good(15, "good") } }
            << QStringList { "good|15|0" } << QStringList { "boom.plugin" } << QString("descriptor exploded");
        QTest::newRow("two bad, one good")
            << Files { { "a/bad1.plugin", "id = 0" }, { "b/bad2.plugin", "((" },
                   { "c/good.plugin", good(16, "g") } }
            << QStringList { "g|16|0" } << QStringList { "a/bad1.plugin", "b/bad2.plugin" } << QString();
    }

    void discovery()
    {
        QFETCH(Files, files);
        QFETCH(QStringList, devices);
        QFETCH(QStringList, failed);
        QFETCH(QString, error);

        Fixture f;
        const QString base = f.settings->scriptPluginPath();
        QDir().mkpath(base);
        for (auto it = files.cbegin(); it != files.cend(); ++it)
            writeFile(base + QLatin1Char('/') + it.key(), it.value().toUtf8());

        QPluginLoader loader(pluginPath(QStringLiteral("scripthost")));
        auto* plugin = qobject_cast<IZandorPlugin6*>(loader.instance());
        QVERIFY2(plugin, qPrintable(loader.errorString()));
        QSignalSpy logged(f.engine.get(), &Engine::logSent);

        const auto made = plugin->devices(f.engine.get());
        QStringList got;
        for (const auto& device : made) {
            device->init(f.engine.get());
            got << QStringLiteral("%1|%2|%3")
                       .arg(device->name())
                       .arg(device->id())
                       .arg(device->componentManager() ? 1 : 0);
            device->deinit();
        }
        got.sort();
        QCOMPARE(got, devices);

        QStringList sources;
        for (const auto& line : logged) {
            QCOMPARE(line.at(0).toInt(), int(IZandor6::Error));
            sources << line.at(1).toString();
            if (!error.isEmpty())
                QVERIFY2(line.at(2).toString().contains(error), qPrintable(line.at(2).toString()));
        }
        sources.sort();
        QStringList expected;
        for (const QString& path : failed)
            expected << QStringLiteral("ScriptPlugin::")
                    + QFileInfo(base + QLatin1Char('/') + path).canonicalFilePath();
        expected.sort();
        QCOMPARE(sources, expected);
    }

    // Every call reads the descriptors afresh.
    void readsAgainEachCall()
    {
        Fixture f;
        const QString base = f.settings->scriptPluginPath();
        writeFile(base + QStringLiteral("/one.plugin"), good(1, "one").toUtf8());
        QPluginLoader loader(pluginPath(QStringLiteral("scripthost")));
        auto* plugin = qobject_cast<IZandorPlugin6*>(loader.instance());
        QVERIFY(plugin);
        QCOMPARE(plugin->devices(f.engine.get()).size(), 1);
        writeFile(base + QStringLiteral("/two.plugin"), good(2, "two").toUtf8());
        QCOMPARE(plugin->devices(f.engine.get()).size(), 2);
    }
};

QTEST_MAIN(TstScriptPlugin)
#include "tst_scriptplugin.moc"
