// The private display: its server outlives every X connection of the process, so that a
// connection still open when the fixture goes (the desktop layer keeps one to the end) never
// meets Xlib's exit on a lost server.
#include "displayfixture.h"

#include <QtTest>

#include <memory>

#include <X11/Xlib.h>

class tst_DisplayFixture : public QObject
{
    Q_OBJECT

private slots:
    void connectionsOutliveTheFixture()
    {
        auto fixture = std::make_unique<ZandorTest::DisplayFixture>();
        QString error;
        QVERIFY2(fixture->start(&error), qPrintable(error));
        Display* display = XOpenDisplay(fixture->display().toLocal8Bit().constData());
        QVERIFY(display);
        const Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 10, 10, 0, 0, 0);
        XMapWindow(display, window);
        XSync(display, False);

        fixture.reset();
        // A round trip on the connection: with its server gone, Xlib would end the process here.
        XStoreName(display, window, "still here");
        XSync(display, False);
        char* name = nullptr;
        QVERIFY(XFetchName(display, window, &name));
        QCOMPARE(QByteArray(name), QByteArray("still here"));
        XFree(name);
        XCloseDisplay(display);
    }
};

QTEST_GUILESS_MAIN(tst_DisplayFixture)
#include "tst_displayfixture.moc"
