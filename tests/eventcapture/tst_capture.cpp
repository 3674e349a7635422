// The capture dialog on the xcb platform of a private display: real pointer, wheel, media-key and
// window-manager actions on probe windows show up in its tree under the probe's program and
// window; OK turns a captured click into a target and its numbers, Test and the stored node replay
// it into the probe; Cancel ends the capture. The model's grouping by real programs and windows.

#include "displayfixture.h"
#include "testhost.h"

#include "capture/capture.h"
#include "desktop/windows.h"
#include "enginefixture.h"
#include "eventcapturedialog.h"
#include "sendmessagedlg.h"
#include "shared/commandnode.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFile>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeView>
#include <QtTest>
#include <functional>

using namespace Nortavex;

namespace
{
ZandorTest::DisplayFixture* g_display = nullptr;

QString probePath()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/probewindow");
}

// The X child windows of a window with their titles, the top of the stacking order first.
QList<QPair<quint32, QString>> childWindows(quint32 window)
{
    QList<QPair<quint32, QString>> list;
    const QString out = g_display->run(QStringLiteral("xwininfo"),
        { QStringLiteral("-children"), QStringLiteral("-id"), QString::number(window) });
    const QRegularExpression line(QStringLiteral("^\\s+(0x[0-9a-f]+) (?:\"([^\"]*)\"|\\(has no name\\))"));
    for (const QString& text : out.split(QLatin1Char('\n'))) {
        const auto match = line.match(text);
        if (match.hasMatch())
            list << qMakePair(match.captured(1).toUInt(nullptr, 16), match.captured(2));
    }
    return list;
}

quint32 childNamed(quint32 window, const QString& title)
{
    for (const auto& child : childWindows(window))
        if (child.second == title)
            return child.first;
    return 0;
}

bool xdotool(const QStringList& arguments)
{
    int code = -1;
    g_display->run(QStringLiteral("xdotool"), arguments, &code);
    return code == 0;
}

// The message rows of the model as "window name|message|description", in tree order.
QStringList rows(CaptureModel& model)
{
    QStringList list;
    for (int e = 0; e < model.rowCount(); ++e) {
        const QModelIndex executable = model.index(e, 0);
        for (int w = 0; w < model.rowCount(executable); ++w) {
            const QModelIndex window = model.index(w, 0, executable);
            for (int m = 0; m < model.rowCount(window); ++m)
                list << model.data(window).toString() + QLatin1Char('|')
                        + model.data(model.index(m, 0, window)).toString() + QLatin1Char('|')
                        + model.data(model.index(m, 4, window)).toString();
        }
    }
    return list;
}

QModelIndex findRow(CaptureModel& model, const QString& row)
{
    for (int e = 0; e < model.rowCount(); ++e) {
        const QModelIndex executable = model.index(e, 0);
        for (int w = 0; w < model.rowCount(executable); ++w) {
            const QModelIndex window = model.index(w, 0, executable);
            for (int m = 0; m < model.rowCount(window); ++m)
                if (model.data(window).toString() + QLatin1Char('|')
                        + model.data(model.index(m, 0, window)).toString() + QLatin1Char('|')
                        + model.data(model.index(m, 4, window)).toString()
                    == row)
                    return model.index(m, 0, window);
        }
    }
    return QModelIndex();
}

// Presses of the left button in the window.
QStringList presses(ZandorTest::ProbeWindow& probe, quint32 window)
{
    QStringList list;
    for (const QString& line : probe.lines())
        if (line.startsWith(QStringLiteral("press %1 1 ").arg(window)))
            list << line;
    return list;
}
} // namespace

class TstCapture : public QObject
{
    Q_OBJECT

private slots:
    void cleanup() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

    void captureAndChoose()
    {
        ZandorTest::ProbeWindow probe(*g_display);
        QVERIFY(probe.start({ QStringLiteral("--title=Capture Probe"), QStringLiteral("--class=captureprobe"),
            QStringLiteral("--button=First"), QStringLiteral("--button=Second") }));
        const quint32 first = childNamed(probe.window(), QStringLiteral("First"));
        QVERIFY(first);
        EventCaptureDialog dialog;
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        auto* captureButton = dialog.findChild<QPushButton*>(QStringLiteral("captureButton"));
        auto* ok = dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok);
        auto* test = dialog.findChild<QPushButton*>(QStringLiteral("testButton"));
        captureButton->click();
        QCOMPARE(captureButton->text(), QStringLiteral("Stop Capture"));
        QVERIFY(stillWatching());

        // Above the dialog, and focused for the key below. One action at a time: the block holds
        // one message.
        QVERIFY(xdotool(
            { QStringLiteral("windowactivate"), QStringLiteral("--sync"), QString::number(probe.window()) }));
        QVERIFY(xdotool({ QStringLiteral("mousemove"), QStringLiteral("--window"), QString::number(first),
            QStringLiteral("40"), QStringLiteral("20"), QStringLiteral("click"), QStringLiteral("1") }));
        const QString click = QStringLiteral("First|WM_LBUTTONDOWN|40,20 [Left Mouse]");
        QTRY_COMPARE(rows(*dialog.model()), QStringList { click });
        QVERIFY(xdotool({ QStringLiteral("click"), QStringLiteral("4") }));
        QTRY_COMPARE(rows(*dialog.model()).size(), 2);
        QVERIFY2(QRegularExpression(QStringLiteral("^First\\|WM_MOUSEWHEEL\\|\\d+,\\d+ - d=120$"))
                     .match(rows(*dialog.model()).at(1))
                     .hasMatch(),
            qPrintable(rows(*dialog.model()).at(1)));
        QVERIFY(xdotool({ QStringLiteral("key"), QStringLiteral("XF86AudioRaiseVolume") }));
        QTRY_COMPARE(rows(*dialog.model()).size(), 3);
        QCOMPARE(rows(*dialog.model()).at(2), QStringLiteral("Capture Probe|WM_APPCOMMAND|Volume Up"));
        // Both windows under the probe's program.
        QCOMPARE(dialog.model()->rowCount(), 1);
        QCOMPARE(dialog.model()->data(dialog.model()->index(0, 0)).toString(), QStringLiteral("probewindow"));
        // A window command of the manager.
        QVERIFY(xdotool({ QStringLiteral("windowminimize"), QString::number(probe.window()) }));
        QTRY_COMPARE(rows(*dialog.model()).size(), 4);
        QCOMPARE(rows(*dialog.model()).at(3), QStringLiteral("Capture Probe|WM_SYSCOMMAND|"));
        const QModelIndex minimise = findRow(*dialog.model(), QStringLiteral("Capture Probe|WM_SYSCOMMAND|"));
        QCOMPARE(dialog.model()->data(minimise.siblingAtColumn(2)).toString(), QStringLiteral("61472"));
        QVERIFY(xdotool(
            { QStringLiteral("windowactivate"), QStringLiteral("--sync"), QString::number(probe.window()) }));
        QTRY_COMPARE(rows(*dialog.model()).size(), 5);
        QCOMPARE(dialog.model()
                     ->data(findRow(*dialog.model(), QStringLiteral("Capture Probe|WM_SYSCOMMAND|"))
                                .siblingAtColumn(2))
                     .toString(),
            QStringLiteral("61472"));

        auto* tree = dialog.findChild<QTreeView*>(QStringLiteral("captureTree"));
        tree->setCurrentIndex(dialog.model()->index(0, 0));
        QVERIFY(!ok->isEnabled());
        tree->setCurrentIndex(findRow(*dialog.model(), click));
        QVERIFY(ok->isEnabled());
        // Test posts the click again into the button.
        QCOMPARE(presses(probe, first).size(), 1);
        test->click();
        QTRY_COMPARE(presses(probe, first).size(), 2);
        QVERIFY(presses(probe, first).at(1).startsWith(QStringLiteral("press %1 1 40 20 ").arg(first)));

        ok->click();
        const Target& target = dialog.target();
        QCOMPARE(target.matchBy(), 0xC7);
        QCOMPARE(target.name(), QStringLiteral("Capture Probe"));
        QCOMPARE(target.className(), QStringLiteral("captureprobe"));
        QCOMPARE(QFileInfo(target.executable()).fileName(), QStringLiteral("probewindow"));
        QCOMPARE(target.childName(), QStringLiteral("First"));
        QCOMPARE(target.childClassName(), QStringLiteral("Button"));
        QCOMPARE(target.matchNum(), 1);
        QVERIFY(target.matchHidden());
        QCOMPARE(dialog.message(), qint64(513));
        QCOMPARE(dialog.wparam(), qint64(1));
        QCOMPARE(dialog.lparam(), qint64(20 * 65536 + 40));
        // OK does not end the capture; Cancel does.
        QVERIFY(stillWatching());
        dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Cancel)->click();
        QVERIFY(!stillWatching());
    }

    // A double click arrives as a press and a double click, both kept though they come at once;
    // a right press; closing the window.
    void doubleClickRightClickAndClose()
    {
        ZandorTest::ProbeWindow probe(*g_display);
        QVERIFY(probe.start({ QStringLiteral("--title=More Probe") }));
        EventCaptureDialog dialog;
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QVERIFY(xdotool(
            { QStringLiteral("windowactivate"), QStringLiteral("--sync"), QString::number(probe.window()) }));
        dialog.findChild<QPushButton*>(QStringLiteral("captureButton"))->click();
        QVERIFY(xdotool({ QStringLiteral("mousemove"), QStringLiteral("--window"),
            QString::number(probe.window()), QStringLiteral("30"), QStringLiteral("35"),
            QStringLiteral("click"), QStringLiteral("--repeat"), QStringLiteral("2"),
            QStringLiteral("--delay"), QStringLiteral("30"), QStringLiteral("1") }));
        QTRY_COMPARE(rows(*dialog.model()),
            QStringList({ "More Probe|WM_LBUTTONDOWN|30,35 [Left Mouse]",
                "More Probe|WM_LBUTTONDBLCLK|30,35 [Left Mouse]" }));
        QVERIFY(xdotool({ QStringLiteral("keydown"), QStringLiteral("Control_L"), QStringLiteral("click"),
            QStringLiteral("3"), QStringLiteral("keyup"), QStringLiteral("Control_L") }));
        QTRY_COMPARE(rows(*dialog.model()).size(), 3);
        QCOMPARE(rows(*dialog.model()).at(2),
            QStringLiteral("More Probe|WM_RBUTTONDOWN|30,35 [Ctrl Key] [Right Mouse]"));
        // Maximised (driven through the manager as a pager would), then closed.
        ShowWindow(probe.window(), SW_MAXIMIZE);
        QTRY_COMPARE(rows(*dialog.model()).size(), 4);
        QVERIFY(xdotool({ QStringLiteral("windowkill"), QString::number(probe.window()) }));
        QTRY_COMPARE(rows(*dialog.model()).size(), 5);
        QStringList commands;
        const QModelIndex first = findRow(*dialog.model(), QStringLiteral("More Probe|WM_SYSCOMMAND|"));
        for (int row = first.row(); row < dialog.model()->rowCount(first.parent()); ++row)
            commands << dialog.model()->data(dialog.model()->index(row, 2, first.parent())).toString();
        QCOMPARE(commands, QStringList({ "61488", "61536" }));
        // The capture button stops it.
        dialog.findChild<QPushButton*>(QStringLiteral("captureButton"))->click();
        QVERIFY(!stillWatching());
        QCOMPARE(dialog.findChild<QPushButton*>(QStringLiteral("captureButton"))->text(),
            QStringLiteral("Start Capture"));
    }

    // The library watches once at a time, and only with the block the dialog makes.
    void libraryStartsOnce()
    {
        QVERIFY(!stillWatching());
        QVERIFY(!stopWatching());
        QVERIFY(!startWatching(false, 0, 1025, 1234));
        auto* dialog = new EventCaptureDialog;
        const HWND window = HWND(dialog->winId());
        QVERIFY(startWatching(false, 0, 1025, window));
        QVERIFY(stillWatching());
        QVERIFY(!startWatching(false, 0, 1025, window));
        QVERIFY(stopWatching());
        QVERIFY(!stillWatching());
        QVERIFY(!stopWatching());
        // The dialog's end ends a capture that still runs, and takes the block with it.
        QVERIFY(startWatching(false, 0, 1025, window));
        delete dialog;
        QVERIFY(!stillWatching());
        QVERIFY(!startWatching(false, 0, 1025, window));
    }

    // A message in a top-level window gives a target of title, class and executable.
    void topLevelTarget()
    {
        ZandorTest::ProbeWindow probe(*g_display);
        QVERIFY(probe.start({ QStringLiteral("--title=Top Probe"), QStringLiteral("--class=topprobe") }));
        EventCaptureDialog dialog;
        dialog.model()->add(probe.window(), 273, 5, 0);
        auto* tree = dialog.findChild<QTreeView*>(QStringLiteral("captureTree"));
        tree->setCurrentIndex(findRow(*dialog.model(), QStringLiteral("Top Probe|WM_COMMAND|")));
        dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
        QCOMPARE(dialog.target().matchBy(), 7);
        QCOMPARE(dialog.target().name(), QStringLiteral("Top Probe"));
        QCOMPARE(dialog.target().childName(), QString());
        QCOMPARE(dialog.target().matchNum(), 0);
    }

    // The editor keeps the node's session; the stored node, run, clicks the probe's button.
    void editorStoresAndReplays()
    {
        ZandorTest::ProbeWindow probe(*g_display);
        QVERIFY(probe.start({ QStringLiteral("--title=Editor Probe"), QStringLiteral("--button=Go") }));
        const quint32 go = childNamed(probe.window(), QStringLiteral("Go"));
        QVERIFY(go);
        ZandorTest::TestHost host;
        QVERIFY(host.loadPlugin(QStringLiteral(ZANDOR_PLUGIN_DIR "/libeventcapture.so")));
        auto file = EngineFixture::makeFile();
        auto node = EngineFixture::addCommand(file, 2, 3, 10);
        node->target()->setSession(QString::fromLatin1(ZandorTest::TestHost::defaultSession));
        node->action()->setiValue1(QStringLiteral("1"));
        SendMessageDlg editor(node);
        const quint32 window = probe.window();
        QTimer::singleShot(0, [go, window] {
            auto* dialog = qobject_cast<EventCaptureDialog*>(QApplication::activeModalWidget());
            QVERIFY(dialog);
            dialog->findChild<QPushButton*>(QStringLiteral("captureButton"))->click();
            QVERIFY(xdotool(
                { QStringLiteral("windowactivate"), QStringLiteral("--sync"), QString::number(window) }));
            QVERIFY(xdotool({ QStringLiteral("mousemove"), QStringLiteral("--window"), QString::number(go),
                QStringLiteral("40"), QStringLiteral("20"), QStringLiteral("click"), QStringLiteral("1") }));
            const QString click = QStringLiteral("Go|WM_LBUTTONDOWN|40,20 [Left Mouse]");
            QTRY_VERIFY(findRow(*dialog->model(), click).isValid());
            dialog->findChild<QTreeView*>(QStringLiteral("captureTree"))
                ->setCurrentIndex(findRow(*dialog->model(), click));
            dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
        });
        editor.findChild<QPushButton*>(QStringLiteral("captureButton"))->click();
        QCOMPARE(node->action()->sValue1(), QStringLiteral("513"));
        QCOMPARE(node->action()->sValue2(), QStringLiteral("1"));
        QCOMPARE(node->action()->sValue3(), QString::number(20 * 65536 + 40));
        QCOMPARE(node->action()->iValue1(), QStringLiteral("1"));
        QCOMPARE(node->target()->matchBy(), 0xC7);
        QCOMPARE(node->target()->session(), QString::fromLatin1(ZandorTest::TestHost::defaultSession));
        QCOMPARE(presses(probe, go).size(), 1);
        // Each front end gets its own copy of the file, the edited node with it.
        QVERIFY(host.addFile(file));
        // The back end hands the node to the session's front end, which clicks.
        QCOMPARE(
            int(host.backEnd()->device(3)->actions().at(0)->triggerCommand(node, QSharedPointer<Event>())),
            2);
        QTRY_COMPARE(presses(probe, go).size(), 2);
        QVERIFY(presses(probe, go).at(1).startsWith(QStringLiteral("press %1 1 40 20 ").arg(go)));
    }

    // Real windows: one program's windows share its row, a copy elsewhere is another program,
    // an untitled window shows its class.
    void groupsByProgramAndWindow()
    {
        QTemporaryDir copyDir;
        const QString copy = copyDir.filePath(QStringLiteral("probecopy"));
        QVERIFY(QFile::copy(probePath(), copy));
        QFile(copy).setPermissions(QFile::ReadOwner | QFile::ExeOwner);
        ZandorTest::ProbeWindow one(*g_display);
        QVERIFY(one.start({ QStringLiteral("--title=One"), QStringLiteral("--button=") }));
        ZandorTest::ProbeWindow other(*g_display);
        QVERIFY(other.start({ QStringLiteral("--title=Other") }));
        const quint32 untitled = childWindows(one.window()).value(0).first;
        QVERIFY(untitled);
        CaptureModel model;
        model.add(one.window(), 273, 1, 0);
        model.add(untitled, 273, 1, 0);
        model.add(other.window(), 273, 1, 0);
        QProcess copied;
        copied.setProcessEnvironment(g_display->environment());
        copied.start(copy, { QStringLiteral("--title=Copied") });
        QVERIFY(copied.waitForReadyRead(10000));
        const quint32 copiedWindow
            = QString::fromLatin1(copied.readLine()).section(QLatin1Char(' '), 1).trimmed().toUInt();
        QVERIFY(copiedWindow);
        model.add(copiedWindow, 273, 1, 0);
        QCOMPARE(model.rowCount(), 2);
        QCOMPARE(model.data(model.index(0, 0)).toString(), QStringLiteral("probewindow"));
        QCOMPARE(model.data(model.index(1, 0)).toString(), QStringLiteral("probecopy"));
        const QModelIndex program = model.index(0, 0);
        QCOMPARE(model.rowCount(program), 3);
        QCOMPARE(model.data(model.index(0, 0, program)).toString(), QStringLiteral("One"));
        QCOMPARE(model.data(model.index(0, 3, program)).toString(), QStringLiteral("One"));
        QCOMPARE(model.data(model.index(1, 0, program)).toString(), QStringLiteral("Button"));
        QVERIFY(!model.data(model.index(1, 3, program)).isValid());
        QCOMPARE(model.data(model.index(2, 0, program)).toString(), QStringLiteral("Other"));
        copied.kill();
        copied.waitForFinished();
    }
};

int main(int argc, char* argv[])
{
    // The display comes first: the dialog lives on it, on the xcb platform.
    g_display = new ZandorTest::DisplayFixture;
    {
        QCoreApplication boot(argc, argv);
        QString error;
        if (!g_display->start(&error)) {
            qWarning("%s", qPrintable(error));
            delete g_display;
            return 1;
        }
    }
    qputenv("QT_QPA_PLATFORM", "xcb");
    // No GL: the driver Qt would load for it is unloaded at exit with allocations of its own.
    qputenv("QT_XCB_GL_INTEGRATION", "none");
    int result = 0;
    {
        QApplication app(argc, argv);
        TstCapture test;
        result = QTest::qExec(&test, argc, argv);
    }
    delete g_display;
    return result;
}

#include "tst_capture.moc"
