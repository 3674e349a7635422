// The window-picker label dragged over probe windows: a native child button, an owned dialog, a
// title bar, and a plain click that picks nothing.

#include "desktopcheck.h"

#include "commonui/targetdialog.h"
#include "shared/target.h"
#include "targetinglabel.h"

#include <QMouseEvent>
#include <QtTest>

using namespace DesktopCheck;

class TstTargetingLabel : public QObject
{
    Q_OBJECT

    ZandorTest::DisplayFixture m_display;
    ZandorTest::ProbeWindow* m_probe = nullptr;

    quint32 named(const QString& title)
    {
        return m_display
            .run(QStringLiteral("xdotool"),
                { QStringLiteral("search"), QStringLiteral("--name"),
                    QLatin1Char('^') + title + QLatin1Char('$') })
            .section(QLatin1Char('\n'), 0, 0)
            .trimmed()
            .toUInt();
    }
    QPoint centerOf(quint32 window)
    {
        const QString info
            = m_display.run(QStringLiteral("xwininfo"), { QStringLiteral("-id"), QString::number(window) });
        return QPoint(
            number(info, QStringLiteral("Absolute upper-left X")) + number(info, QStringLiteral("Width")) / 2,
            number(info, QStringLiteral("Absolute upper-left Y"))
                + number(info, QStringLiteral("Height")) / 2);
    }
    static void send(TargetingLabel& label, QEvent::Type type, const QPoint& screen, Qt::MouseButtons buttons)
    {
        const QPoint local = label.mapFromGlobal(screen);
        QMouseEvent event(type, local, screen, Qt::LeftButton, buttons, Qt::NoModifier);
        QCoreApplication::sendEvent(&label, &event);
    }
    // Press on the label, move to the screen point with the button held, release there.
    static void drag(TargetingLabel& label, const QPoint& screen)
    {
        send(label, QEvent::MouseButtonPress, label.mapToGlobal(QPoint(2, 2)), Qt::LeftButton);
        send(label, QEvent::MouseMove, screen, Qt::LeftButton);
        send(label, QEvent::MouseButtonRelease, screen, Qt::NoButton);
    }

private slots:
    void initTestCase()
    {
        QString error;
        QVERIFY2(m_display.start(&error), qPrintable(error));
        m_probe = new ZandorTest::ProbeWindow(m_display, this);
        QVERIFY(m_probe->start({ QStringLiteral("--title=Pick Probe"), QStringLiteral("--class=PickProbe"),
            QStringLiteral("--button=Press"), QStringLiteral("--owned=Owned") }));
        QTRY_VERIFY(named(QStringLiteral("Owned")) != 0);
        // The dialog away from the main window, so that each can be pointed at.
        QVERIFY(tool(m_display,
            { QStringLiteral("windowmove"), QStringLiteral("--sync"),
                QString::number(named(QStringLiteral("Owned"))), QStringLiteral("1500"),
                QStringLiteral("800") }));
        QVERIFY(tool(m_display,
            { QStringLiteral("windowmove"), QStringLiteral("--sync"), QString::number(m_probe->window()),
                QStringLiteral("100"), QStringLiteral("100") }));
    }

    void cleanupTestCase() { delete m_probe; }

    void childButton()
    {
        TargetingLabel label;
        QSignalSpy updated(&label, &TargetingLabel::targetUpdated);
        const quint32 button = named(QStringLiteral("Press"));
        QVERIFY(button);
        drag(label, centerOf(button));
        QCOMPARE(updated.size(), 1);
        QCOMPARE(label.wnd(), button);
        QCOMPARE(label.name(), QStringLiteral("Pick Probe"));
        QCOMPARE(label.classname(), QStringLiteral("PickProbe"));
        QCOMPARE(label.childname(), QStringLiteral("Press"));
        QCOMPARE(label.childClassname(), QStringLiteral("Button"));
        QCOMPARE(QFileInfo(label.executable()).fileName(), QStringLiteral("probewindow"));
        QVERIFY(label.isWin64());
        QVERIFY(!QApplication::overrideCursor());
    }

    void ownedDialog()
    {
        TargetingLabel label;
        const quint32 dialog = named(QStringLiteral("Owned"));
        drag(label, centerOf(dialog));
        QCOMPARE(label.wnd(), dialog);
        QCOMPARE(label.name(), QStringLiteral("Pick Probe"));
        QCOMPARE(label.classname(), QStringLiteral("PickProbe"));
        QCOMPARE(label.childname(), QStringLiteral("Owned"));
        QCOMPARE(label.childClassname(), QStringLiteral("ProbeDialog"));
    }

    void titleBar()
    {
        TargetingLabel label;
        const QRect f = frame(m_display, m_probe->window());
        drag(label, QPoint(f.center().x(), f.top() + 5));
        QCOMPARE(label.wnd(), m_probe->window());
        QCOMPARE(label.name(), QStringLiteral("Pick Probe"));
        QVERIFY(label.childname().isEmpty());
        QVERIFY(label.childClassname().isEmpty());
    }

    // The target dialog's own label fills the target from the pick.
    void targetDialogPicks()
    {
        Nortavex::Target target;
        TargetDialog dialog(nullptr, &target);
        auto* label = dialog.findChild<TargetingLabel*>(QStringLiteral("picker"));
        QVERIFY(label);
        drag(*label, centerOf(named(QStringLiteral("Press"))));
        QCOMPARE(target.name(), QStringLiteral("Pick Probe"));
        QCOMPARE(target.className(), QStringLiteral("PickProbe"));
        QCOMPARE(target.childName(), QStringLiteral("Press"));
        QCOMPARE(target.childClassName(), QStringLiteral("Button"));
        QCOMPARE(QFileInfo(target.executable()).fileName(), QStringLiteral("probewindow"));
    }

    void plainClickPicksNothing()
    {
        TargetingLabel label;
        drag(label, centerOf(named(QStringLiteral("Press"))));
        QVERIFY(label.wnd());
        QSignalSpy updated(&label, &TargetingLabel::targetUpdated);
        send(label, QEvent::MouseButtonPress, label.mapToGlobal(QPoint(2, 2)), Qt::LeftButton);
        send(label, QEvent::MouseButtonRelease, label.mapToGlobal(QPoint(2, 2)), Qt::NoButton);
        QCOMPARE(updated.size(), 1);
        QCOMPARE(label.wnd(), HWND(0));
        QVERIFY(label.name().isEmpty());
        QVERIFY(label.executable().isEmpty());
    }
};

QTEST_MAIN(TstTargetingLabel)
#include "tst_targetinglabel.moc"
