// The legacy mixer over ALSA, tested for real without a sound card: ALSA's "default" is the
// PulseAudio plug-in aimed at the private server while PULSE_SERVER names none, so the device
// also falls back to this mixer. pactl reads what reached the server.

#include "pulsefixture.h"
#include "testhost.h"
#include "xpaudiomixer.h"

#include "desktop/system.h"
#include "enginefixture.h"
#include "shared/action.h"
#include "shared/commandnode.h"

#include <QRegularExpression>
#include <QtTest>

using namespace Nortavex;

namespace
{
const QString Master = QStringLiteral("default 0:0 - 0");
const QString Capture = QStringLiteral("default 0:0 - 1");
} // namespace

class TstLegacyMixer : public QObject
{
    Q_OBJECT

    ZandorTest::PulseFixture m_pulse;

    QString levels()
    {
        const QString out = m_pulse.pactl({ QStringLiteral("get-sink-volume"), QStringLiteral("alpha") });
        QStringList percents;
        auto it
            = QRegularExpression(QStringLiteral("(\\d+)%")).globalMatch(out.section(QLatin1Char('\n'), 0, 0));
        while (it.hasNext())
            percents << it.next().captured(1);
        return percents.join(QLatin1Char(','));
    }

private slots:
    void initTestCase()
    {
        QString error;
        QVERIFY2(m_pulse.start(&error), qPrintable(error));
        QVERIFY(m_pulse.useAlsaPlugin());
        // The sound mapper's per-user store lands in the fixture's folder too.
        qputenv("XDG_CONFIG_HOME", m_pulse.folder().toLocal8Bit());
    }

    void lines()
    {
        XPAudioMixer mixer;
        QSignalSpy arrived(&mixer, &IAudioMixer::deviceArrived);
        QVERIFY(mixer.enumerate());
        QVERIFY(arrived.count() >= 2);
        QCOMPARE(arrived.at(0).at(0).toString(), Master);
        QCOMPARE(arrived.at(1).at(0).toString(), Capture);
        IAudioDevice* master = mixer.device(Master);
        QVERIFY(master);
        QCOMPARE(master->name(), QStringLiteral("default Master"));
        QCOMPARE(master->channelCount(), 2);
        QVERIFY(master->isPlayback());
        QVERIFY(!master->isRecording());
        // Nothing new, nothing announced.
        arrived.clear();
        QVERIFY(mixer.enumerate());
        QCOMPARE(arrived.count(), 0);
    }

    void levelsAndMute()
    {
        XPAudioMixer mixer;
        QVERIFY(mixer.enumerate());
        IAudioDevice* master = mixer.device(Master);
        QVERIFY(master);
        QVERIFY(master->setMaster(50));
        QCOMPARE(levels(), QStringLiteral("50,50"));
        int level = -1;
        QVERIFY(master->getMaster(&level));
        QCOMPARE(level, 50);
        QVERIFY(master->setChannel(1, 25));
        QCOMPARE(levels(), QStringLiteral("50,25"));
        QVERIFY(master->getChannel(1, &level));
        QCOMPARE(level, 25);
        QVERIFY(master->setMaster(150));
        QCOMPARE(levels(), QStringLiteral("100,100"));
        for (int channel : { -1, 2 }) {
            QVERIFY(!master->getChannel(channel, &level));
            QVERIFY(!master->setChannel(channel, 10));
        }
        QVERIFY(master->setMute(true));
        QCOMPARE(m_pulse.pactl({ QStringLiteral("get-sink-mute"), QStringLiteral("alpha") }),
            QStringLiteral("Mute: yes"));
        bool muted = false;
        QVERIFY(master->getMute(&muted));
        QVERIFY(muted);
        QVERIFY(master->setMute(false));
        QCOMPARE(m_pulse.pactl({ QStringLiteral("get-sink-mute"), QStringLiteral("alpha") }),
            QStringLiteral("Mute: no"));
    }

    void soundMapper()
    {
        XPAudioMixer mixer;
        QVERIFY(mixer.enumerate());
        QVERIFY(mixer.device(Master)->setDefault(1));
        QCOMPARE(SoundMapperValue(QStringLiteral("Playback")), QStringLiteral("default"));
        QVERIFY(setRecordingDevice(QStringLiteral("Card B")));
        QCOMPARE(SoundMapperValue(QStringLiteral("Record")), QStringLiteral("Card B"));
    }

    void conversions_data()
    {
        QTest::addColumn<quint32>("minimum");
        QTest::addColumn<quint32>("maximum");
        QTest::addColumn<quint32>("raw");
        QTest::addColumn<int>("percent"); // -1: refused
        QTest::addColumn<int>("level");
        QTest::addColumn<qint64>("rawOfLevel"); // -1: refused
        QTest::newRow("top") << 0u << 65535u << 65535u << 100 << 100 << qint64(65535);
        QTest::newRow("truncated") << 0u << 65535u << 37355u << 57 << 57 << qint64(37354);
        QTest::newRow("offset range") << 100u << 200u << 150u << 50 << 30 << qint64(130);
        QTest::newRow("level above 100") << 0u << 1000u << 0u << 0 << 250 << qint64(1000);
        QTest::newRow("level below 0") << 10u << 1000u << 10u << 0 << -5 << qint64(10);
        QTest::newRow("full 32-bit range")
            << 0u << 0xFFFFFFFFu << 0x80000000u << 50 << 50 << qint64(0x7FFFFFFF);
        QTest::newRow("zero range") << 7u << 7u << 7u << -1 << 50 << qint64(-1);
        QTest::newRow("reversed range") << 9u << 7u << 8u << -1 << 50 << qint64(-1);
    }

    void conversions()
    {
        QFETCH(quint32, minimum);
        QFETCH(quint32, maximum);
        QFETCH(quint32, raw);
        QFETCH(int, percent);
        QFETCH(int, level);
        QFETCH(qint64, rawOfLevel);
        int p = -1;
        QCOMPARE(XPAudioDevice::toPercent(raw, minimum, maximum, &p), percent >= 0);
        QCOMPARE(p, percent);
        quint32 r = 0;
        QCOMPARE(XPAudioDevice::toRaw(level, minimum, maximum, &r), rawOfLevel >= 0);
        if (rawOfLevel >= 0)
            QCOMPARE(qint64(r), rawOfLevel);
    }

    // With no server for the endpoint mixer the device falls back to this one, and set-volume
    // drives the daemon through ALSA.
    void deviceFallsBack()
    {
        QTest::ignoreMessage(QtDebugMsg,
            "OsActionDevice::init / could not create CoreAudioMixer: Could not create core audio interface.");
        ZandorTest::TestHost host;
        QVERIFY(host.loadPlugin(QStringLiteral(ZANDOR_PLUGIN_DIR "/libsystemactions.so")));
        auto file = EngineFixture::makeFile();
        auto node = EngineFixture::addCommand(file, 2, 30, 1);
        node->action()->setiValue1(QStringLiteral("6"));
        node->action()->setiValue2(QStringLiteral("20"));
        node->action()->setsValue1(Master);
        node->action()->setsValue2(QStringLiteral("MASTER"));
        QVERIFY(host.addFile(file));
        bool found = false;
        host.backEnd()->triggerNode(file->fileId(), 2, &found);
        QCOMPARE(levels(), QStringLiteral("20,20"));
        QVERIFY(host.backEnd()->logs().isEmpty());
    }
};

QTEST_MAIN(TstLegacyMixer)
#include "tst_legacymixer.moc"
