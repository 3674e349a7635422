// Monitor and screen-saver commands on a private X display, and a sound played through the
// private sound server.

#include "displayfixture.h"
#include "pulsefixture.h"
#include "testhost.h"

#include "enginefixture.h"
#include "shared/action.h"
#include "shared/commandnode.h"

#include <QDataStream>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <X11/Xlib.h>
#include <X11/extensions/scrnsaver.h>

using namespace Nortavex;
using namespace EngineFixture;

namespace
{
// One second of silence, 16-bit stereo at 44.1 kHz.
QByteArray wave()
{
    const quint32 rate = 44100;
    const quint32 dataSize = rate * 4;
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setByteOrder(QDataStream::LittleEndian);
    out.writeRawData("RIFF", 4);
    out << quint32(36 + dataSize);
    out.writeRawData("WAVEfmt ", 8);
    out << quint32(16) << quint16(1) << quint16(2) << rate << quint32(rate * 4) << quint16(4) << quint16(16);
    out.writeRawData("data", 4);
    out << dataSize;
    return bytes + QByteArray(int(dataSize), '\0');
}
} // namespace

class TstMonitorAndSound : public QObject
{
    Q_OBJECT

    ZandorTest::DisplayFixture m_display;
    ZandorTest::PulseFixture m_pulse;
    std::unique_ptr<ZandorTest::TestHost> m_host;
    Display* m_x = nullptr;

    void run(int subType, const QString& text = QString())
    {
        auto file = makeFile();
        auto node = addCommand(file, 2, 2, subType);
        node->action()->setsValue1(text);
        QVERIFY(m_host->addFile(file));
        bool found = false;
        m_host->backEnd()->triggerNode(file->fileId(), 2, &found);
    }

    // The screen saver as the X server reports it: on or off.
    bool saverOn()
    {
        XScreenSaverInfo* info = XScreenSaverAllocInfo();
        XScreenSaverQueryInfo(m_x, DefaultRootWindow(m_x), info);
        const bool on = info->state == ScreenSaverOn;
        XFree(info);
        return on;
    }

private slots:
    void initTestCase()
    {
        QString error;
        QVERIFY2(m_display.start(&error), qPrintable(error));
        QVERIFY2(m_pulse.start(&error), qPrintable(error));
        m_x = XOpenDisplay(m_display.display().toLocal8Bit().constData());
        QVERIFY(m_x);
        m_host.reset(new ZandorTest::TestHost);
        QVERIFY(m_host->loadPlugin(QStringLiteral(ZANDOR_PLUGIN_DIR "/libsystemactions.so")));
    }

    void cleanupTestCase()
    {
        m_host.reset();
        if (m_x)
            XCloseDisplay(m_x);
    }

    // Xvfb has no monitor power to switch: off and on blank and unblank with the screen saver.
    void monitorAndScreenSaver()
    {
        QVERIFY(!saverOn());
        run(6);
        QTRY_VERIFY(saverOn());
        run(7);
        QTRY_VERIFY(!saverOn());
        run(8);
        QTRY_VERIFY(saverOn());
        run(7);
        QTRY_VERIFY(!saverOn());
    }

    // The sound plays through the server: it shows as a stream of a sink while it lasts.
    void playWav()
    {
        QTemporaryDir dir;
        QFile file(dir.filePath(QStringLiteral("tone.wav")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(wave());
        file.close();
        QCOMPARE(
            m_pulse.pactl({ QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("sink-inputs") }),
            QString());
        run(9, file.fileName());
        QTRY_VERIFY_WITH_TIMEOUT(
            !m_pulse.pactl({ QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("sink-inputs") })
                 .isEmpty(),
            10000);
        QVERIFY(m_host->backEnd()->logs().isEmpty());
    }
};

QTEST_MAIN(TstMonitorAndSound)
#include "tst_monitorandsound.moc"
