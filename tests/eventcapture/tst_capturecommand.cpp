// Commands of real GTK 3 and Qt Widgets programs through a private accessibility bus: the
// control under a press is found as the capture library finds it, a captured menu command shows
// readably in the capture tree and becomes a target in the capture dialog; stored in a node file,
// the captured-message send action replays it into the program started anew: the menu item runs
// once.

#include "a11yfixture.h"
#include "probekinds.h"

#include "capture/capture.h"
#include "capturemodel.h"
#include "desktop/accessibility.h"
#include "desktop/findwindows.h"
#include "desktop/windowmessages.h"
#include "enginefixture.h"
#include "eventcapturedialog.h"
#include "sendmessageaction.h"
#include "shared/commandnode.h"
#include "shared/target.h"
#include "shared/zdlfilecodec.h"

#include <QApplication>
#include <QBuffer>
#include <QDialogButtonBox>
#include <QJsonArray>
#include <QPushButton>
#include <QTreeView>
#include <QtTest>

using namespace Nortavex;

namespace
{
QPoint centre(const QJsonObject& control)
{
    const QJsonArray e = control.value(QStringLiteral("extents")).toArray();
    return QPoint(e.at(0).toInt() + e.at(2).toInt() / 2, e.at(1).toInt() + e.at(3).toInt() / 2);
}

// The command rows of the model: "window row|message".
QModelIndex commandRow(CaptureModel& model, const QString& window)
{
    for (int e = 0; e < model.rowCount(); ++e) {
        const QModelIndex executable = model.index(e, 0);
        for (int w = 0; w < model.rowCount(executable); ++w) {
            const QModelIndex row = model.index(w, 0, executable);
            for (int m = 0; m < model.rowCount(row); ++m)
                if (model.data(row).toString() == window
                    && model.data(model.index(m, 0, row)).toString() == QLatin1String("WM_COMMAND"))
                    return model.index(m, 0, row);
        }
    }
    return QModelIndex();
}
} // namespace

class TstCaptureCommand : public QObject
{
    Q_OBJECT

    ZandorTest::DisplayFixture m_display;
    ZandorTest::AccessibilityBus m_bus { m_display };

    bool start(ZandorTest::ProbeWindow& program, const QString& kind, const QString& title)
    {
        const QString path
            = kind == QLatin1String("GTK") ? ZandorTest::gtkProbeProgram() : ZandorTest::qtProbeProgram();
        return program.startProgram(path, { title }, m_bus.environment(), 30000);
    }

    bool published(ZandorTest::ProbeWindow& program)
    {
        return m_bus.read(program.pid(), QStringLiteral("menu item"), QStringLiteral("Say hello"))
            .value(QStringLiteral("found"))
            .toBool();
    }

    static void kinds() { ZandorTest::probeKinds(); }

private slots:
    void initTestCase()
    {
        QString error;
        QVERIFY2(m_display.start(&error), qPrintable(error));
        QVERIFY2(m_bus.start(&error), qPrintable(error));
    }

    void cleanup() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

    // What the capture library asks for each left press: the button under the point.
    void controlUnderPress_data() { kinds(); }
    void controlUnderPress()
    {
        QFETCH(QString, kind);
        ZandorTest::ProbeWindow program(m_display);
        QVERIFY(start(program, kind, QStringLiteral("Press %1 Probe").arg(kind)));
        QTRY_VERIFY_WITH_TIMEOUT(published(program), 30000);
        const QJsonObject button
            = m_bus.read(program.pid(), QStringLiteral("push button"), QStringLiteral("Press me"));
        const QPoint at = centre(button);
        const HWND control = AccessibleCommandAt(program.window(), POINT { at.x(), at.y() });
        QVERIFY(IsAccessibleHandle(control));
        QCOMPARE(GetClassName(control), QStringLiteral("push button"));
        QCOMPARE(GetWindowText(control), QStringLiteral("Press me"));
        QCOMPARE(AccessibleTopLevel(control), HWND(program.window()));
        // Away from every control: nothing.
        QCOMPARE(AccessibleCommandAt(program.window(), POINT { 1900, 1060 }), HWND(0));
    }

    void captureStoreReplay_data() { kinds(); }
    void captureStoreReplay()
    {
        QFETCH(QString, kind);
        const QString title = QStringLiteral("Menu %1 Probe").arg(kind);
        QByteArray stored;
        {
            ZandorTest::ProbeWindow program(m_display);
            QVERIFY(start(program, kind, title));
            QTRY_VERIFY_WITH_TIMEOUT(published(program), 30000);
            // The menu item as the capture library reports it: a command to the control's handle.
            Target item;
            item.setMatchBy(0xC1);
            item.setName(title);
            item.setChildName(QStringLiteral("Say hello"));
            item.setChildClassName(QStringLiteral("menu item"));
            item.setMatchHidden(true);
            FindWindows finder;
            QVERIFY(finder.fastMatch(&item));
            const HWND control = finder.findChildren<WindowObject*>().value(0)->wnd();
            EventCaptureDialog dialog;
            dialog.show();
            dialog.model()->add(control, WM_COMMAND, 0, 0);
            const QString row = title + QLatin1String(AccessiblePathSeparator) + QStringLiteral("File")
                + QLatin1String(AccessiblePathSeparator) + QStringLiteral("Say hello");
            const QModelIndex command = commandRow(*dialog.model(), row);
            QVERIFY(command.isValid());
            QCOMPARE(dialog.model()->data(command.parent().siblingAtColumn(4)).toString(),
                QStringLiteral("menu item"));
            dialog.findChild<QTreeView*>(QStringLiteral("captureTree"))->setCurrentIndex(command);
            QPushButton* ok = dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok);
            QVERIFY(ok->isEnabled());
            ok->click();
            const Target& target = dialog.target();
            QCOMPARE(target.name(), title);
            QCOMPARE(target.childName(), QStringLiteral("File > Say hello"));
            QCOMPARE(target.childClassName(), QStringLiteral("menu item"));
            QCOMPARE(target.matchBy() & 0xC1, 0xC1);
            QVERIFY(target.matchHidden());
            QCOMPARE(dialog.message(), qint64(WM_COMMAND));

            auto fileNode = EngineFixture::makeFile();
            auto node = EngineFixture::addCommand(fileNode, 2, 3, 10);
            *node->target() = target;
            node->action()->setsValue1(QString::number(dialog.message()));
            node->action()->setsValue2(QString::number(dialog.wparam()));
            node->action()->setsValue3(QString::number(dialog.lparam()));
            node->action()->setiValue1(QStringLiteral("0"));
            QBuffer buffer(&stored);
            QVERIFY(buffer.open(QIODevice::WriteOnly));
            QVERIFY(ZdlFileCodec::write(buffer, *fileNode));
            QVERIFY(program.lines().count(QStringLiteral("menu hello")) == 0);
            program.writeLine(QStringLiteral("quit"));
            QVERIFY(program.waitForExit(10000));
        }

        ZandorTest::ProbeWindow restarted(m_display);
        QVERIFY(start(restarted, kind, title));
        QTRY_VERIFY_WITH_TIMEOUT(published(restarted), 30000);
        QBuffer buffer(&stored);
        QVERIFY(buffer.open(QIODevice::ReadOnly));
        QString error;
        QString xmlError;
        const BaseNodePtr read = ZdlFileCodec::read(buffer, error, xmlError);
        QVERIFY2(read, qPrintable(error));
        CommandNodePtr node;
        for (const BaseNodePtr& child : read->childList())
            node = node ? node : qSharedPointerDynamicCast<CommandNode>(child);
        QVERIFY(node);
        Nortavex::SendMessageAction action(nullptr);
        QCOMPARE(int(action.triggerCommand(node, QSharedPointer<Event>())), 2);
        QVERIFY(!restarted.waitForLine(QStringLiteral("menu hello"), 10000).isEmpty());
        // Once: after a later answer of the program there is still one run.
        restarted.writeLine(QStringLiteral("check A 1"));
        QVERIFY(!restarted.waitForLine(QStringLiteral("done"), 10000).isEmpty());
        QCOMPARE(restarted.lines().count(QStringLiteral("menu hello")), 1);
        QCOMPARE(restarted.lines().count(QStringLiteral("menu goodbye")), 0);
    }
};

QTEST_MAIN(TstCaptureCommand)
#include "tst_capturecommand.moc"
