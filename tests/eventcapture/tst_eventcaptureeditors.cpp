// The editors of the targeted clicks and of the captured-message send action, offscreen: what
// they load, what each change writes into the node, and the capture dialog's OK and Cancel as
// the send editor sees them (rows fed to the dialog's model).

#include "commonui/targetdialog.h"
#include "eventcapturedialog.h"
#include "sendmessagedlg.h"
#include "shared/commandnode.h"
#include "targettedmousedlg.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTimer>
#include <QTreeView>
#include <QtTest>
#include <functional>

using namespace Nortavex;

namespace
{
QSharedPointer<CommandNode> node(const QStringList& fields)
{
    auto command = QSharedPointer<CommandNode>::create();
    Action* action = command->action();
    const QList<std::function<void(const QString&)>> setters { [action](const QString& v) {
                                                                  action->setsValue1(v);
                                                              },
        [action](const QString& v) { action->setsValue2(v); },
        [action](const QString& v) { action->setsValue3(v); },
        [action](const QString& v) { action->setiValue1(v); },
        [action](const QString& v) { action->setiValue2(v); },
        [action](const QString& v) { action->setiValue3(v); } };
    for (int i = 0; i < fields.size(); ++i)
        setters.at(i)(fields.at(i));
    return command;
}

QStringList fields(const QSharedPointer<CommandNode>& command)
{
    const Action* a = command->action();
    return { a->sValue1(), a->sValue2(), a->sValue3(), a->iValue1(), a->iValue2(), a->iValue3() };
}

// Runs work on the capture dialog once it is shown modally.
void onModalDialog(std::function<void(EventCaptureDialog*)> work)
{
    QTimer::singleShot(0, [work] {
        auto* dialog = qobject_cast<EventCaptureDialog*>(QApplication::activeModalWidget());
        QVERIFY(dialog);
        work(dialog);
    });
}
} // namespace

class TstEventCaptureEditors : public QObject
{
    Q_OBJECT

private slots:
    void cleanup() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

    void mouseEditorLoads_data()
    {
        QTest::addColumn<QStringList>("stored");
        QTest::addColumn<int>("x");
        QTest::addColumn<int>("y");
        QTest::addColumn<bool>("control");
        QTest::addColumn<bool>("shift");
        QTest::newRow("new node") << QStringList() << 0 << 0 << false << false;
        QTest::newRow("keys 12") << QStringList { "", "", "", "10", "20", "12" } << 10 << 20 << true << true;
        QTest::newRow("keys 8") << QStringList { "", "", "", "1", "2", "8" } << 1 << 2 << true << false;
        QTest::newRow("keys 4 among others")
            << QStringList { "", "", "", "1", "2", "68" } << 1 << 2 << false << true;
        QTest::newRow("x above the range")
            << QStringList { "", "", "", "70000", "5", "0" } << 65500 << 5 << false << false;
        QTest::newRow("text reads 0")
            << QStringList { "", "", "", "abc", "-3", "x" } << 0 << 0 << false << false;
    }

    // Loading shows the node and writes nothing back.
    void mouseEditorLoads()
    {
        QFETCH(QStringList, stored);
        QFETCH(int, x);
        QFETCH(int, y);
        QFETCH(bool, control);
        QFETCH(bool, shift);
        auto command = node(stored);
        const QStringList before = fields(command);
        TargettedMouseDlg editor(command);
        QCOMPARE(editor.findChild<QSpinBox*>(QStringLiteral("xPos"))->value(), x);
        QCOMPARE(editor.findChild<QSpinBox*>(QStringLiteral("yPos"))->value(), y);
        QCOMPARE(editor.findChild<QCheckBox*>(QStringLiteral("controlKey"))->isChecked(), control);
        QCOMPARE(editor.findChild<QCheckBox*>(QStringLiteral("shiftKey"))->isChecked(), shift);
        QCOMPARE(fields(command), before);
    }

    void mouseEditorWrites()
    {
        auto command = node({ "", "", "", "70000", "5", "12" });
        TargettedMouseDlg editor(command);
        editor.findChild<QCheckBox*>(QStringLiteral("shiftKey"))->setChecked(false);
        // Any change writes all three, the clamped x included.
        QCOMPARE(fields(command), QStringList({ "", "", "", "65500", "5", "8" }));
        editor.findChild<QSpinBox*>(QStringLiteral("yPos"))->setValue(33);
        editor.findChild<QCheckBox*>(QStringLiteral("controlKey"))->setChecked(false);
        QCOMPARE(fields(command), QStringList({ "", "", "", "65500", "33", "0" }));
        editor.findChild<QPushButton*>(QStringLiteral("targetButton"))->click();
        auto* target = editor.findChild<TargetDialog*>();
        QVERIFY(target && target->isVisible());
        target->reject();
    }

    void sendEditorLoads_data()
    {
        QTest::addColumn<QStringList>("stored");
        QTest::addColumn<QStringList>("edits");
        QTest::addColumn<bool>("post");
        QTest::newRow("new node") << QStringList() << QStringList { "", "", "" } << false;
        QTest::newRow("posted") << QStringList { "273", "5", "-1", "1" } << QStringList { "273", "5", "-1" }
                                << true;
        QTest::newRow("delivery 7 shows post")
            << QStringList { "x", "", "", "7" } << QStringList { "x", "", "" } << true;
        QTest::newRow("delivery 0") << QStringList { "1", "2", "3", "0" } << QStringList { "1", "2", "3" }
                                    << false;
    }

    void sendEditorLoads()
    {
        QFETCH(QStringList, stored);
        QFETCH(QStringList, edits);
        QFETCH(bool, post);
        auto command = node(stored);
        const QStringList before = fields(command);
        SendMessageDlg editor(command);
        QStringList shown;
        for (const char* name : { "messageEdit", "wParamEdit", "lParamEdit" })
            shown << editor.findChild<QLineEdit*>(QLatin1String(name))->text();
        QCOMPARE(shown, edits);
        QCOMPARE(editor.findChild<QRadioButton*>(QStringLiteral("postMessageRadio"))->isChecked(), post);
        QCOMPARE(editor.findChild<QRadioButton*>(QStringLiteral("sendMessageRadio"))->isChecked(), !post);
        QCOMPARE(fields(command), before);
    }

    void sendEditorWrites()
    {
        auto command = node({});
        SendMessageDlg editor(command);
        QTest::keyClick(editor.findChild<QLineEdit*>(QStringLiteral("messageEdit")), Qt::Key_5);
        QCOMPARE(fields(command), QStringList({ "5", "", "", "0", "", "" }));
        editor.findChild<QLineEdit*>(QStringLiteral("lParamEdit"))->setText(QStringLiteral("-9"));
        editor.findChild<QRadioButton*>(QStringLiteral("postMessageRadio"))->setChecked(true);
        QCOMPARE(fields(command), QStringList({ "5", "", "-9", "1", "", "" }));
    }

    // New program and window rows open as they arrive; one the user closed stays closed.
    void captureRowsOpen()
    {
        EventCaptureDialog dialog;
        auto* tree = dialog.findChild<QTreeView*>(QStringLiteral("captureTree"));
        CaptureModel* model = dialog.model();
        model->add(4242, 513, 1, 0);
        const QModelIndex executable = model->index(0, 0);
        const QModelIndex window = model->index(0, 0, executable);
        QVERIFY(tree->isExpanded(executable));
        QVERIFY(tree->isExpanded(window));
        model->add(4343, 516, 2, 0);
        QCOMPARE(model->rowCount(executable), 2);
        QVERIFY(tree->isExpanded(model->index(1, 0, executable)));
        tree->collapse(window);
        model->add(4242, 522, 120 << 16, 0);
        QCOMPARE(model->rowCount(window), 2);
        QVERIFY(!tree->isExpanded(window));
    }

    // Cancel changes nothing; OK on a left-button row takes its numbers and the capture's target
    // fields but keeps the node's session; the dialog and its rows are reused.
    void captureThroughTheEditor()
    {
        auto command = node({ "1", "2", "3", "1" });
        command->target()->setSession(QStringLiteral("host|user"));
        command->target()->setName(QStringLiteral("before"));
        command->target()->setMatchBy(0x101);
        command->target()->setSubMatch(true);
        SendMessageDlg editor(command);
        auto* capture = editor.findChild<QPushButton*>(QStringLiteral("captureButton"));

        onModalDialog([](EventCaptureDialog* dialog) {
            auto* ok = dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok);
            QVERIFY(!ok->isEnabled());
            QVERIFY(!dialog->findChild<QPushButton*>(QStringLiteral("testButton"))->isEnabled());
            dialog->model()->add(4242, 513, 1, 20 * 65536 + 40);
            QTRY_COMPARE(dialog->model()->rowCount(), 1);
            dialog->reject();
        });
        capture->click();
        QCOMPARE(fields(command), QStringList({ "1", "2", "3", "1", "", "" }));
        QCOMPARE(command->target()->name(), QStringLiteral("before"));

        onModalDialog([](EventCaptureDialog* dialog) {
            // The rows of the first time are still there.
            QCOMPARE(dialog->model()->rowCount(), 1);
            auto* tree = dialog->findChild<QTreeView*>(QStringLiteral("captureTree"));
            auto* ok = dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok);
            const QModelIndex executable = dialog->model()->index(0, 0);
            const QModelIndex window = dialog->model()->index(0, 0, executable);
            tree->setCurrentIndex(window);
            QVERIFY(!ok->isEnabled());
            tree->setCurrentIndex(dialog->model()->index(0, 0, window));
            QVERIFY(ok->isEnabled());
            QVERIFY(dialog->findChild<QPushButton*>(QStringLiteral("testButton"))->isEnabled());
            ok->click();
        });
        capture->click();
        QCOMPARE(fields(command), QStringList({ "513", "1", "1310760", "1", "", "" }));
        QCOMPARE(editor.findChild<QLineEdit*>(QStringLiteral("messageEdit"))->text(), QStringLiteral("513"));
        QCOMPARE(
            editor.findChild<QLineEdit*>(QStringLiteral("lParamEdit"))->text(), QStringLiteral("1310760"));
        // The window is not on the desktop: a target that names nothing, the session kept.
        const Target* target = command->target();
        QCOMPARE(target->name(), QString());
        QCOMPARE(target->matchBy(), 0);
        QVERIFY(target->matchHidden());
        QCOMPARE(target->session(), QStringLiteral("host|user"));
        QVERIFY(target->subMatch());
    }
};

QTEST_MAIN(TstEventCaptureEditors)
#include "tst_eventcaptureeditors.moc"
