// The editors of the script and flow-control actions, as a front end opens them through
// createUI: what they show from the node and what each change writes back.

#include "actionsfixture.h"
#include "filedialoganswer.h"
#include "testhost.h"

#include "commonui/nodepickerframe.h"
#include "shared/action.h"
#include "shared/commandnode.h"
#include "shared/conditionalnode.h"
#include "zandor/izandoraction.h"
#include "zandor/izandordevice.h"

#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTextEdit>
#include <QTimer>
#include <QtTest>

using namespace Nortavex;
using namespace ActionsFixture;

class TstActionEditors : public QObject
{
    Q_OBJECT

private:
    ZandorTest::TestHost m_host;

    QWidget* open(int subType, BaseNodePtr node, QWidget* parent)
    {
        for (const auto& action : m_host.frontEnd()->device(4)->actions())
            if (action->actionSubType() == subType)
                return action->createUI(parent, node);
        return nullptr;
    }

    static CommandNodePtr commandNode()
    {
        return BaseNode::create(BaseNode::CommandNodeType).staticCast<CommandNode>();
    }

private slots:
    void initTestCase() { QVERIFY(m_host.loadPlugin(actionsPluginPath())); }

    void scriptEditorShowsNode()
    {
        auto node = commandNode();
        node->action()->setsValue1(QStringLiteral("return true"));
        node->action()->setFileGUID1(QStringLiteral("{a}"));
        node->action()->setlValue1(5);
        node->action()->setFileGUID2(QStringLiteral("{b}"));
        node->action()->setlValue2(6);
        QWidget parent;
        QWidget* editor = open(34, node, &parent);
        QVERIFY(editor);
        QCOMPARE(editor->parentWidget(), &parent);
        auto* code = editor->findChild<QPlainTextEdit*>(QStringLiteral("luaTextEdit"));
        QVERIFY(code);
        QVERIFY(code->inherits("LuaTextEdit"));
        QCOMPARE(code->toPlainText(), QStringLiteral("return true"));
        auto* yes = editor->findChild<NodePickerFrame*>(QStringLiteral("trueNode"));
        auto* no = editor->findChild<NodePickerFrame*>(QStringLiteral("falseNode"));
        QVERIFY(yes && no);
        QCOMPARE(yes->fileId(), QStringLiteral("{a}"));
        QCOMPARE(yes->nodeId(), quint64(5));
        QCOMPARE(no->fileId(), QStringLiteral("{b}"));
        QCOMPARE(no->nodeId(), quint64(6));
        QCOMPARE(yes->buttonText(), QStringLiteral("True Node"));
        QCOMPARE(no->buttonText(), QStringLiteral("False Node"));
        QCOMPARE(node->action()->sValue1(), QStringLiteral("return true"));
    }

    void scriptEditorWritesBack()
    {
        auto node = commandNode();
        QWidget parent;
        QWidget* editor = open(34, node, &parent);
        QVERIFY(editor);
        auto* code = editor->findChild<QPlainTextEdit*>(QStringLiteral("luaTextEdit"));
        QVERIFY(code);
        QVERIFY(code->toPlainText().isEmpty());
        auto* yes = editor->findChild<NodePickerFrame*>(QStringLiteral("trueNode"));
        auto* no = editor->findChild<NodePickerFrame*>(QStringLiteral("falseNode"));
        QVERIFY(yes->fileId().isEmpty());
        QCOMPARE(yes->nodeId(), quint64(0));
        QCOMPARE(no->nodeId(), quint64(0));

        code->setFocus();
        QTest::keyClicks(code, QStringLiteral("return x"));
        QCOMPARE(node->action()->sValue1(), QStringLiteral("return x"));
        yes->pick(QStringLiteral("{f}"), 7);
        QCOMPARE(node->action()->fileGUID1(), QStringLiteral("{f}"));
        QCOMPARE(node->action()->lValue1(), quint64(7));
        QVERIFY(node->action()->fileGUID2().isEmpty());
        no->pick(QStringLiteral("{g}"), 8);
        QCOMPARE(node->action()->fileGUID2(), QStringLiteral("{g}"));
        QCOMPARE(node->action()->lValue2(), quint64(8));
        QCOMPARE(node->action()->lValue1(), quint64(7));
    }

    void linkPicker_data()
    {
        QTest::addColumn<int>("subType");
        QTest::addColumn<QString>("caption");
        QTest::newRow("goto") << 10 << "Select node to go to.";
        QTest::newRow("enable") << 1 << "Pick node to enable";
        QTest::newRow("disable") << 2 << "Pick node to disable";
        QTest::newRow("reset") << 15 << "Pick node to reset";
    }

    void linkPicker()
    {
        QFETCH(int, subType);
        QFETCH(QString, caption);
        auto node = commandNode();
        QSignalSpy changed(node->action(), SIGNAL(changed()));
        QWidget parent;
        QWidget* editor = open(subType, node, &parent);
        QVERIFY(editor);
        QCOMPARE(editor->objectName(), QStringLiteral("LinkPickerFrame"));
        auto* label = editor->findChild<QLabel*>(QStringLiteral("caption"));
        QVERIFY(label);
        QCOMPARE(label->text(), caption);
        QVERIFY(label->wordWrap());
        auto* picker = editor->findChild<NodePickerFrame*>(QStringLiteral("gotoNode"));
        QVERIFY(picker);
        QVERIFY(picker->fileId().isEmpty());
        QCOMPARE(picker->nodeId(), quint64(0));
        QCOMPARE(picker->buttonText(), QStringLiteral("Pick Node"));
        QCOMPARE(changed.count(), 0);

        picker->pick(QStringLiteral("{f}"), 12);
        QCOMPARE(node->action()->fileGUID1(), QStringLiteral("{f}"));
        QCOMPARE(node->action()->lValue1(), quint64(12));
        picker->pick(QStringLiteral("{g}"), 13);
        QCOMPARE(node->action()->fileGUID1(), QStringLiteral("{g}"));
        QCOMPARE(node->action()->lValue1(), quint64(13));
    }

    void linkPickerShowsStored()
    {
        auto node = commandNode();
        node->action()->setFileGUID1(QStringLiteral("{s}"));
        node->action()->setlValue1(44);
        QWidget parent;
        QWidget* editor = open(10, node, &parent);
        auto* picker = editor->findChild<NodePickerFrame*>(QStringLiteral("gotoNode"));
        QVERIFY(picker);
        QCOMPARE(picker->fileId(), QStringLiteral("{s}"));
        QCOMPARE(picker->nodeId(), quint64(44));
        QCOMPARE(node->action()->lValue1(), quint64(44));
    }

    void pluginPicker_data()
    {
        QTest::addColumn<int>("subType");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<int>("shown");
        QTest::addColumn<QString>("afterOpen");
        QTest::newRow("enable 702") << 11 << "702" << 702 << "702";
        QTest::newRow("disable empty") << 12 << "" << 1 << "";
        QTest::newRow("large id kept") << 11 << "40000" << 40000 << "40000";
        QTest::newRow("not a number") << 12 << "abc" << 1 << "abc";
    }

    void pluginPicker()
    {
        QFETCH(int, subType);
        QFETCH(QString, stored);
        QFETCH(int, shown);
        QFETCH(QString, afterOpen);
        auto node = commandNode();
        node->action()->setiValue1(stored);
        QWidget parent;
        QWidget* editor = open(subType, node, &parent);
        QVERIFY(editor);
        auto* spin = editor->findChild<QSpinBox*>(QStringLiteral("pluginId"));
        QVERIFY(spin);
        QCOMPARE(spin->value(), shown);
        QCOMPARE(node->action()->iValue1(), afterOpen);
        spin->setValue(9001);
        QCOMPARE(node->action()->iValue1(), QStringLiteral("9001"));
    }

    void fileExistsEditor()
    {
        auto node = commandNode();
        node->action()->setsValue1(QStringLiteral("/tmp/x"));
        node->action()->setFileGUID1(QStringLiteral("{a}"));
        node->action()->setlValue1(5);
        node->action()->setFileGUID2(QStringLiteral("{b}"));
        node->action()->setlValue2(6);
        QWidget parent;
        QWidget* editor = open(30, node, &parent);
        QVERIFY(editor);
        QCOMPARE(editor->objectName(), QStringLiteral("FileExistsFrame"));
        auto* edit = editor->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        auto* found = editor->findChild<NodePickerFrame*>(QStringLiteral("ifFoundNode"));
        auto* notFound = editor->findChild<NodePickerFrame*>(QStringLiteral("ifNotFoundNode"));
        QVERIFY(edit && found && notFound);
        QCOMPARE(edit->text(), QStringLiteral("/tmp/x"));
        QCOMPARE(found->fileId(), QStringLiteral("{a}"));
        QCOMPARE(found->nodeId(), quint64(5));
        QCOMPARE(notFound->nodeId(), quint64(6));
        QCOMPARE(found->buttonText(), QStringLiteral("Node If Found"));
        QCOMPARE(notFound->buttonText(), QStringLiteral("Node If Not Found"));

        edit->clear();
        QTest::keyClicks(edit, QStringLiteral("/v"));
        QCOMPARE(node->action()->sValue1(), QStringLiteral("/v"));
        found->pick(QStringLiteral("{f}"), 7);
        QCOMPARE(node->action()->fileGUID1(), QStringLiteral("{f}"));
        QCOMPARE(node->action()->lValue1(), quint64(7));
        notFound->pick(QStringLiteral("{g}"), 8);
        QCOMPARE(node->action()->fileGUID2(), QStringLiteral("{g}"));
        QCOMPARE(node->action()->lValue2(), quint64(8));
    }

    void fileExistsBrowse_data()
    {
        QTest::addColumn<bool>("choose");
        QTest::newRow("chosen") << true;
        QTest::newRow("cancelled") << false;
    }

    // The dialog is Qt's own, so the test can answer it.
    void fileExistsBrowse()
    {
        QFETCH(bool, choose);
        QTemporaryDir dir;
        const QString chosen = dir.filePath(QStringLiteral("picked.txt"));
        QFile file(chosen);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        auto node = commandNode();
        node->action()->setsValue1(QStringLiteral("before"));
        QWidget parent;
        QWidget* editor = open(30, node, &parent);
        QVERIFY(editor);
        bool seen = false;
        QTimer::singleShot(0, this, [&] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            seen = dialog->testOption(QFileDialog::DontUseNativeDialog)
                && dialog->windowTitle() == QStringLiteral("File to check for");
            if (choose) {
                ZandorTest::acceptFileDialog(dialog, chosen);
            } else {
                dialog->reject();
            }
        });
        editor->findChild<QPushButton*>(QStringLiteral("browseButton"))->click();
        QVERIFY(seen);
        const QString expected = choose ? chosen : QStringLiteral("before");
        QCOMPARE(node->action()->sValue1(), expected);
        QCOMPARE(editor->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->text(), expected);
    }

    void httpEditorLoads_data()
    {
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("timeout");
        QTest::addColumn<bool>("get");
        QTest::addColumn<bool>("post");
        QTest::addColumn<int>("shownTimeout");
        QTest::newRow("get, 5000 ms") << "GET"
                                      << "5000" << true << false << 5000;
        QTest::newRow("post, no time-out") << "POST"
                                           << "0" << false << true << 0;
        QTest::newRow("other method, text") << "get"
                                            << "soon" << false << false << 0;
    }

    void httpEditorLoads()
    {
        QFETCH(QString, method);
        QFETCH(QString, timeout);
        QFETCH(bool, get);
        QFETCH(bool, post);
        QFETCH(int, shownTimeout);
        auto node = commandNode();
        Action* a = node->action();
        a->setsValue1(QStringLiteral("http://h/x"));
        a->setiValue1(QStringLiteral("user"));
        a->setiValue2(QStringLiteral("pass"));
        a->setiValue3(method);
        a->setsValue2(QStringLiteral("body text"));
        a->setsValue3(QStringLiteral("text/plain"));
        a->setbValue1(timeout);
        a->setFileGUID1(QStringLiteral("{s}"));
        a->setlValue1(3);
        a->setFileGUID2(QStringLiteral("{f}"));
        a->setlValue2(4);
        QWidget parent;
        QWidget* editor = open(51, node, &parent);
        QVERIFY(editor);
        QCOMPARE(editor->objectName(), QStringLiteral("Nortavex__HTTPActionFrame"));
        QCOMPARE(editor->findChild<QLineEdit*>(QStringLiteral("url"))->text(), QStringLiteral("http://h/x"));
        QCOMPARE(editor->findChild<QLineEdit*>(QStringLiteral("username"))->text(), QStringLiteral("user"));
        auto* password = editor->findChild<QLineEdit*>(QStringLiteral("password"));
        QCOMPARE(password->text(), QStringLiteral("pass"));
        QCOMPARE(password->echoMode(), QLineEdit::Password);
        QCOMPARE(editor->findChild<QTextEdit*>(QStringLiteral("body"))->toPlainText(),
            QStringLiteral("body text"));
        QCOMPARE(editor->findChild<QLineEdit*>(QStringLiteral("mime"))->text(), QStringLiteral("text/plain"));
        QCOMPARE(editor->findChild<QSpinBox*>(QStringLiteral("timeout"))->value(), shownTimeout);
        QCOMPARE(editor->findChild<QRadioButton*>(QStringLiteral("get"))->isChecked(), get);
        QCOMPARE(editor->findChild<QRadioButton*>(QStringLiteral("post"))->isChecked(), post);
        QCOMPARE(editor->findChild<NodePickerFrame*>(QStringLiteral("success"))->nodeId(), quint64(3));
        QCOMPARE(
            editor->findChild<NodePickerFrame*>(QStringLiteral("fail"))->fileId(), QStringLiteral("{f}"));
        // Opening writes the shown values back; the time-out is kept whole (a box of 0..99 would cut it).
        QCOMPARE(a->bValue1(), timeout);
        QCOMPARE(a->iValue3(), method);
    }

    void httpEditorWrites()
    {
        auto node = commandNode();
        QSharedPointer<IZandorAction> action;
        for (const auto& candidate : m_host.frontEnd()->device(4)->actions())
            if (candidate->actionSubType() == 51)
                action = candidate;
        QVERIFY(action);
        action->initAction(node->action(), nullptr);
        QCOMPARE(node->action()->iValue3(), QStringLiteral("GET"));
        QWidget parent;
        QWidget* editor = open(51, node, &parent);
        QVERIFY(editor);
        QVERIFY(editor->findChild<QRadioButton*>(QStringLiteral("get"))->isChecked());
        Action* a = node->action();
        QTest::keyClicks(editor->findChild<QLineEdit*>(QStringLiteral("url")), QStringLiteral("http://u"));
        QCOMPARE(a->sValue1(), QStringLiteral("http://u"));
        QTest::keyClicks(editor->findChild<QLineEdit*>(QStringLiteral("username")), QStringLiteral("me"));
        QCOMPARE(a->iValue1(), QStringLiteral("me"));
        QTest::keyClicks(editor->findChild<QLineEdit*>(QStringLiteral("password")), QStringLiteral("pw"));
        QCOMPARE(a->iValue2(), QStringLiteral("pw"));
        editor->findChild<QRadioButton*>(QStringLiteral("post"))->click();
        QCOMPARE(a->iValue3(), QStringLiteral("POST"));
        editor->findChild<QRadioButton*>(QStringLiteral("get"))->click();
        QCOMPARE(a->iValue3(), QStringLiteral("GET"));
        editor->findChild<QTextEdit*>(QStringLiteral("body"))->setPlainText(QStringLiteral("a=1"));
        QCOMPARE(a->sValue2(), QStringLiteral("a=1"));
        QTest::keyClicks(editor->findChild<QLineEdit*>(QStringLiteral("mime")), QStringLiteral("text/x"));
        QCOMPARE(a->sValue3(), QStringLiteral("text/x"));
        editor->findChild<QSpinBox*>(QStringLiteral("timeout"))->setValue(120000);
        QCOMPARE(a->bValue1(), QStringLiteral("120000"));
        editor->findChild<NodePickerFrame*>(QStringLiteral("success"))->pick(QStringLiteral("{a}"), 5);
        QCOMPARE(a->fileGUID1(), QStringLiteral("{a}"));
        QCOMPARE(a->lValue1(), quint64(5));
        editor->findChild<NodePickerFrame*>(QStringLiteral("fail"))->pick(QStringLiteral("{b}"), 6);
        QCOMPARE(a->fileGUID2(), QStringLiteral("{b}"));
        QCOMPARE(a->lValue2(), quint64(6));
    }

    void emailEditor()
    {
        auto node = commandNode();
        Action* a = node->action();
        a->setsValue1(QStringLiteral("to@x"));
        a->setsValue2(QStringLiteral("from@x"));
        a->setsValue3(QStringLiteral("Subject"));
        a->setiValue1(QStringLiteral("<p>Hi <b>there</b></p>"));
        QWidget parent;
        QWidget* editor = open(50, node, &parent);
        QVERIFY(editor);
        QCOMPARE(editor->objectName(), QStringLiteral("EmailFrame"));
        QCOMPARE(editor->findChild<QLineEdit*>(QStringLiteral("toEdit"))->text(), QStringLiteral("to@x"));
        QCOMPARE(editor->findChild<QLineEdit*>(QStringLiteral("fromEdit"))->text(), QStringLiteral("from@x"));
        QCOMPARE(
            editor->findChild<QLineEdit*>(QStringLiteral("subjectEdit"))->text(), QStringLiteral("Subject"));
        auto* body = editor->findChild<QTextEdit*>(QStringLiteral("bodyEdit"));
        QCOMPARE(body->toPlainText(), QStringLiteral("Hi there"));
        // Loading wrote the body back in the editor's own HTML form.
        QCOMPARE(a->iValue1(), body->toHtml());
        QVERIFY(a->iValue1().contains(QStringLiteral("<!DOCTYPE HTML")));

        QTest::keyClicks(editor->findChild<QLineEdit*>(QStringLiteral("toEdit")), QStringLiteral("y"));
        QCOMPARE(a->sValue1(), QStringLiteral("to@xy"));
        QTest::keyClicks(editor->findChild<QLineEdit*>(QStringLiteral("fromEdit")), QStringLiteral("z"));
        QCOMPARE(a->sValue2(), QStringLiteral("from@xz"));
        QTest::keyClicks(editor->findChild<QLineEdit*>(QStringLiteral("subjectEdit")), QStringLiteral("!"));
        QCOMPARE(a->sValue3(), QStringLiteral("Subject!"));
        body->setPlainText(QStringLiteral("typed as plain text"));
        QVERIFY(a->iValue1().startsWith(QStringLiteral("<!DOCTYPE HTML")));
        QVERIFY(a->iValue1().contains(QStringLiteral("typed as plain text")));
    }

    void scriptConditionalEditor()
    {
        auto node = BaseNode::create(BaseNode::ConditionalNodeType).staticCast<ConditionalNode>();
        node->action()->setsValue1(QStringLiteral("return true"));
        QWidget parent;
        QWidget* editor = open(53, node, &parent);
        QVERIFY(editor);
        QCOMPARE(editor->objectName(), QStringLiteral("ScriptConditionalWidget"));
        auto* code = editor->findChild<QPlainTextEdit*>(QStringLiteral("luaTextEdit"));
        QVERIFY(code && code->inherits("LuaTextEdit"));
        QCOMPARE(code->toPlainText(), QStringLiteral("return true"));
        code->moveCursor(QTextCursor::End);
        QTest::keyClicks(code, QStringLiteral(" and x"));
        QCOMPARE(node->action()->sValue1(), QStringLiteral("return true and x"));
        // A command node is not a condition.
        QVERIFY(!open(53, commandNode(), &parent));
    }
};

QTEST_MAIN(TstActionEditors)
#include "tst_actioneditors.moc"
