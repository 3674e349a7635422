// Every device of every plug-in library, as the plug-in loader makes it for each host: a device
// that declares plain matching is found by its event texts alone, so its own matchEvent must say
// exactly what text equality says, for its own id (the only one the engine asks it about). With
// any other id it may refuse, but never match differing texts.

#include "enginefixture.h"
#include "frontendhost.h"

#include "shared/eventindex.h"
#include "zandor/izandordevice.h"
#include "zandor/izandorplugin6.h"

#include <QDir>
#include <QFile>
#include <QPluginLoader>
#include <QtTest>

using namespace Nortavex;
using namespace EngineFixture;

namespace
{

// A script plug-in for the script host, so that its script devices are made as well.
constexpr quint64 ScriptDeviceId = 7390;

} // namespace

class TstPlainEventMatch : public QObject
{
    Q_OBJECT

private slots:
    void declaredDevicesMatchPlainly_data()
    {
        QTest::addColumn<QString>("library");
        QTest::addColumn<bool>("backEnd");
        // Every plug-in library the suite builds; each gives at least one device on either host.
        const char* libraries[] = { "basictimer", "eventcapture", "irremotes", "linkmodem", "meshlink",
            "nest", "phonegate", "scripthost", "sensorbus", "systemactions", "uirtlink", "windowactions",
            "x10driver", "x10serial", "zandoractions", "ZIR" };
        for (const char* library : libraries) {
            QTest::addRow("%s, back end", library) << QString::fromLatin1(library) << true;
            // The script host makes front-end devices only from script plug-ins beside the program.
            if (qstrcmp(library, "scripthost") != 0)
                QTest::addRow("%s, front end", library) << QString::fromLatin1(library) << false;
        }
    }

    void declaredDevicesMatchPlainly()
    {
        QFETCH(QString, library);
        QFETCH(bool, backEnd);

        Fixture f;
        const QString scripts = f.settings->scriptPluginPath();
        QVERIFY(QDir().mkpath(scripts));
        QFile script(scripts + QStringLiteral("/plain.plugin"));
        QVERIFY(script.open(QIODevice::WriteOnly));
        script.write(
            QStringLiteral("name = 'Plain'\ndescription = 'd'\nid = %1\nbackEndScriptName = 'none'\n")
                .arg(ScriptDeviceId)
                .toUtf8());
        script.close();
        ZandorTest::FrontEndHost frontEnd(QStringLiteral("testhost|tester"));
        IZandor6* host = backEnd ? static_cast<IZandor6*>(f.engine.get()) : &frontEnd;

        QPluginLoader loader(QStringLiteral(ZANDOR_PLUGIN_DIR "/lib") + library + QStringLiteral(".so"));
        auto* plugin = qobject_cast<IZandorPlugin6*>(loader.instance());
        QVERIFY2(plugin, qPrintable(loader.errorString()));
        const QList<QSharedPointer<IZandorDevice>> devices = plugin->devices(host);
        QVERIFY(!devices.isEmpty());

        struct Texts {
            const char* name;
            QString a;
            QString b;
        };
        const QList<Texts> texts = { { "equal", QStringLiteral("Light On"), QStringLiteral("Light On") },
            { "differing case", QStringLiteral("Light On"), QStringLiteral("light on") },
            { "differing text", QStringLiteral("Light On"), QStringLiteral("Light Off") },
            { "prefix", QStringLiteral("Light"), QStringLiteral("Light On") },
            { "empty pattern", QString(), QStringLiteral("Light On") },
            { "empty event", QStringLiteral("Light On"), QString() }, { "both empty", QString(), QString() },
            { "null and empty", QString(), QStringLiteral("") },
            { "non-ASCII", QStringLiteral("Pr\u00e4senz"), QStringLiteral("Pr\u00e4senz") },
            { "non-ASCII case", QStringLiteral("\u00c4"), QStringLiteral("\u00e4") } };

        int declared = 0;
        for (const auto& device : devices) {
            if (!EventIndex::declaresPlainMatching(device.data()))
                continue;
            ++declared;
            const quint64 own = device->id();
            for (const Texts& t : texts) {
                const QString where = QStringLiteral("%1 (device %2), %3")
                                          .arg(device->name())
                                          .arg(own)
                                          .arg(QLatin1String(t.name));
                QVERIFY2(device->matchEvent(own, t.a, t.b) == (t.a == t.b), qPrintable(where));
                for (quint64 other : { quint64(0), own + 1, quint64(9001) }) {
                    if (other != own && t.a != t.b)
                        QVERIFY2(!device->matchEvent(other, t.a, t.b),
                            qPrintable(where + QStringLiteral(", other id")));
                }
            }
        }
        // Every device of the suite compares plainly today; one that stops declaring it shows here.
        QCOMPARE(declared, devices.size());
    }
};

QTEST_MAIN(TstPlainEventMatch)
#include "tst_plaineventmatch.moc"
