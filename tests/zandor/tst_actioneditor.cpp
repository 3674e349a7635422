// The node editor: its pages per node kind, what it writes back on Apply, its questions on Close,
// and, against a real back end with the test plug-in, the plug-in's embedded editor, the update
// that Apply sends, a plug-in's veto, running the node and closing when the node is removed.

#include "actioneditor.h"
#include "frontendfixture.h"

#include "shared/nodes.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QtTest>
#include <functional>

using namespace Nortavex;

Q_DECLARE_METATYPE(QMessageBox::StandardButton)

namespace
{

const QString fileId = QStringLiteral("{5d0c2e8a-7f37-4d4e-9a51-2b1f0c6a9e11}");
const qint64 testSubType = 1; // the test plug-in's command

template <typename T> T* child(QWidget* editor, const char* name)
{
    return editor->findChild<T*>(QLatin1String(name));
}

// Answers the next message box with `answer` and keeps its title and text.
struct MessageBoxAnswer {
    QString title;
    QString text;
    int shown = 0;

    void arm(QMessageBox::StandardButton answer)
    {
        auto* timer = new QTimer;
        timer->setInterval(5);
        QObject::connect(timer, &QTimer::timeout, [this, timer, answer]() {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box)
                return;
            timer->stop();
            timer->deleteLater();
            ++shown;
            title = box->windowTitle();
            text = box->text();
            if (answer == QMessageBox::Cancel)
                box->reject();
            else
                box->button(answer)->click();
        });
        timer->start();
    }
};

// A file (id 1) holding a group, with `node` inside it, so the title has a path.
BaseNodePtr placeInFile(BaseNodePtr node, const QString& name = QStringLiteral("Lamp On"))
{
    auto file = BaseNode::create(BaseNode::FileNodeType).staticCast<FileNode>();
    file->setFileId(fileId);
    file->setName(QStringLiteral("House"));
    file->setId(1);
    BaseNodePtr group = BaseNode::create(BaseNode::GroupNodeType);
    group->setId(2);
    group->setName(QStringLiteral("Lights"));
    BaseNode::addChild(file, group);
    node->setName(name);
    if (node->id() == 0)
        node->setId(3);
    BaseNode::addChild(group, node);
    return file;
}

} // namespace

class tst_ActionEditor : public QObject
{
    Q_OBJECT

    FrontEndFixture m_fixture;
    std::unique_ptr<FrontEndFixture::Client> m_client;

    PluginManager* plugins() { return &m_client->core->pluginManager(); }

    static CommandNodePtr testCommand()
    {
        auto command = BaseNode::create(BaseNode::CommandNodeType).staticCast<CommandNode>();
        command->setActionType(qint64(FrontEndFixture::testDeviceId));
        command->setActionSubType(testSubType);
        command->action()->setsValue1(QStringLiteral("first text"));
        return command;
    }

    static QWidget* pluginEditor(ActionEditor& editor)
    {
        return editor.findChild<QWidget*>(QStringLiteral("testCommandEditor"));
    }

    static void typeIntoPluginEditor(ActionEditor& editor, const QString& text)
    {
        auto* field = editor.findChild<QLineEdit*>(QStringLiteral("sValue1Edit"));
        QVERIFY(field);
        field->selectAll();
        QTest::keyClicks(field, text);
    }

    // What the main window does on the road of an edit: a change that a node of the tree reports
    // becomes an update request with the window's sender id.
    static void sendUpdatesOf(FrontEndCore& core, const BaseNodePtr& node, const QString& sender)
    {
        const QWeakPointer<BaseNode> weak = node;
        QObject::connect(node.data(), &BaseNode::nodeDataChanged, &core, [&core, weak, sender](void*) {
            if (const BaseNodePtr changed = weak.toStrongRef())
                core.zdlChannel().updateNodeRequest(
                    changed, sender, ZDLTree::getFileId(changed), changed->id(), 1000);
        });
    }

    // Loads a file with one test command into the back end and mirrors it into the client's tree.
    CommandNodePtr loadCommandFile(FrontEndCore& core, const QString& id)
    {
        auto file = BaseNode::create(BaseNode::FileNodeType).staticCast<FileNode>();
        file->setFileId(id);
        file->setName(QStringLiteral("House"));
        CommandNodePtr command = testCommand();
        command->setName(QStringLiteral("Lamp On"));
        command->setId(7);
        BaseNode::addChild(file, command);

        QSignalSpy got(&core.zdlChannel(), &ZDLCommunications::get);
        QSignalSpy listed(&core.zdlChannel(), &ZDLCommunications::list);
        if (!core.zdlChannel().loadRequest(file, 1000) || !listed.wait(5000))
            return {};
        if (!core.zdlChannel().getRequest(id, 1000) || !got.wait(5000))
            return {};
        const BaseNodePtr root = got.last().at(1).value<BaseNodePtr>();
        if (!root || root->nodeType() != BaseNode::FileNodeType
            || !core.tree().addFile(root.staticCast<FileNode>()))
            return {};
        return core.tree().find(id, 7).dynamicCast<CommandNode>();
    }

    // Waits for one more answer of the back end, so that anything sent before it has arrived.
    static bool roundTrip(FrontEndCore& core)
    {
        QSignalSpy listed(&core.zdlChannel(), &ZDLCommunications::list);
        return core.zdlChannel().listRequest(1000) && listed.wait(5000);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_fixture.start());
        m_client = m_fixture.makeClient();
        PluginManager& manager = m_client->core->pluginManager();
        manager.setPluginDirectory(QStringLiteral(ZANDOR_TEST_PLUGIN_DIR));
        manager.loadPlugins(true);
        manager.loadDevice(FrontEndFixture::testDeviceId, true);
        QVERIFY(manager.action(qint64(FrontEndFixture::testDeviceId), testSubType));
    }

    void cleanupTestCase()
    {
        if (m_client)
            m_client->core->pluginManager().unloadPlugins();
        m_client.reset();
        m_fixture.stop();
    }

    // Which side-bar buttons show, which page opens and whether Apply and Test is offered.
    void layoutPerKind_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("withPluginEditor");
        QTest::addColumn<QString>("visibleButtons");
        QTest::addColumn<QString>("checkedButton");
        QTest::addColumn<int>("page");
        QTest::addColumn<bool>("applyAndTestShown");

        QTest::newRow("command with editor") << 3 << true << "action state error"
                                             << "action" << 0 << true;
        QTest::newRow("command without editor") << 3 << false << "state error"
                                                << "state" << 1 << true;
        QTest::newRow("condition without editor") << 7 << false << "error"
                                                  << "error" << 2 << false;
        QTest::newRow("event") << 4 << false << "event error"
                               << "" << 3 << false;
        QTest::newRow("macro") << 5 << false << "state error"
                               << "state" << 1 << true;
        QTest::newRow("file") << 1 << false << "error"
                              << "error" << 2 << true;
        QTest::newRow("group") << 2 << false << "error"
                               << "error" << 2 << true;
    }

    void layoutPerKind()
    {
        QFETCH(int, kind);
        QFETCH(bool, withPluginEditor);
        QFETCH(QString, visibleButtons);
        QFETCH(QString, checkedButton);
        QFETCH(int, page);
        QFETCH(bool, applyAndTestShown);

        BaseNodePtr node = withPluginEditor ? testCommand() : BaseNode::create(kind);
        BaseNodePtr file = kind == 1 ? node : placeInFile(node);
        QWidget parent;
        ActionEditor editor(plugins(), node, &parent);
        parent.show();

        QCOMPARE(pluginEditor(editor) != nullptr, withPluginEditor);
        QStringList visible, checked;
        for (const char* name : { "action", "state", "event", "error" }) {
            auto* button = child<QToolButton>(&editor, QByteArray(name).append("Button").constData());
            QVERIFY(button);
            if (button->isVisible()) {
                visible.append(QLatin1String(name));
                if (button->isChecked())
                    checked.append(QLatin1String(name));
            }
        }
        QCOMPARE(visible.join(QLatin1Char(' ')), visibleButtons);
        QCOMPARE(checked.join(QLatin1Char(' ')), checkedButton);
        QCOMPARE(child<QStackedWidget>(&editor, "nodeEditorStack")->currentIndex(), page);
        QCOMPARE(child<QPushButton>(&editor, "applyAndTestActionButton")->isVisible(), applyAndTestShown);
        QVERIFY(!editor.canApply());
        QVERIFY(!child<QPushButton>(&editor, "okButton")->isEnabled());
    }

    void pageButtons_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("page");
        QTest::newRow("edit") << "actionButton" << 0;
        QTest::newRow("states") << "stateButton" << 1;
        QTest::newRow("common") << "errorButton" << 2;
        QTest::newRow("event") << "eventButton" << 3;
    }

    void pageButtons()
    {
        QFETCH(QString, button);
        QFETCH(int, page);
        CommandNodePtr command = testCommand();
        const BaseNodePtr file = placeInFile(command);
        ActionEditor editor(plugins(), command, nullptr);
        auto* stack = child<QStackedWidget>(&editor, "nodeEditorStack");
        stack->setCurrentIndex(page == 2 ? 1 : 2);
        editor.findChild<QToolButton*>(button)->click();
        QCOMPARE(stack->currentIndex(), page);
        QVERIFY(!editor.canApply());
    }

    void unhandledKindShowsNothing()
    {
        BaseNodePtr macroEvent = BaseNode::create(BaseNode::MacroEventNodeType);
        const BaseNodePtr file = placeInFile(macroEvent);
        QWidget parent;
        QTest::ignoreMessage(
            QtDebugMsg, "ActionEditor::ActionEditor / invalid node type passed to action editor. 6");
        ActionEditor editor(plugins(), macroEvent, &parent);
        parent.show();
        QVERIFY(!child<QStackedWidget>(&editor, "nodeEditorStack")->isVisible());
        for (const char* name : { "actionButton", "stateButton", "eventButton", "errorButton" })
            QVERIFY(!child<QToolButton>(&editor, name)->isVisible());
        QSignalSpy trigger(&editor, &ActionEditor::triggerNode);
        const QString nameBefore = macroEvent->name();
        child<QPushButton>(&editor, "applyAndTestActionButton")->click();
        editor.apply();
        QCOMPARE(trigger.count(), 0);
        QVERIFY(!editor.canApply());
        QCOMPARE(macroEvent->name(), nameBefore);
    }

    // The trigger state shown for a first state, and the first state written back for it.
    void stateCounter_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("begin");
        QTest::addColumn<int>("shown");

        QTest::newRow("first of three") << 3 << 1 << 1;
        QTest::newRow("second of three") << 3 << 2 << 3;
        QTest::newRow("third of three") << 3 << 3 << 2;
        QTest::newRow("one of one") << 1 << 1 << 1;
        QTest::newRow("fifth of five") << 5 << 5 << 2;
    }

    void stateCounter()
    {
        QFETCH(int, count);
        QFETCH(int, begin);
        QFETCH(int, shown);
        for (int kind : { int(BaseNode::CommandNodeType), int(BaseNode::MacroCommandNodeType) }) {
            BaseNodePtr node = BaseNode::create(kind);
            const BaseNodePtr file = placeInFile(node);
            NodeState* state = kind == BaseNode::CommandNodeType
                ? node.staticCast<CommandNode>()->state()
                : node.staticCast<MacroCommandNode>()->state();
            state->setCount(count);
            state->setBegin(begin);
            state->setInvert(true);
            ActionEditor editor(plugins(), node, nullptr);
            auto* trigger = child<QSpinBox>(&editor, "triggerOnStateSpinBox");
            QCOMPARE(child<QSpinBox>(&editor, "stateCountSpinBox")->value(), count);
            QCOMPARE(trigger->value(), shown);
            QCOMPARE(trigger->maximum(), count);
            QVERIFY(child<QCheckBox>(&editor, "invertStateCheckBox")->isChecked());
            QVERIFY(!editor.canApply());

            // Any change enables Apply; applying the shown value gives back the same first state.
            state->setBegin(count == 1 ? 1 : (begin % count) + 1);
            child<QCheckBox>(&editor, "invertStateCheckBox")->setChecked(false);
            QVERIFY(editor.canApply());
            editor.apply();
            QVERIFY(!editor.canApply());
            QCOMPARE(state->count(), count);
            QCOMPARE(state->begin(), begin);
            QVERIFY(!state->invert());
        }
    }

    void stateCountBoundsTriggerState()
    {
        BaseNodePtr macro = BaseNode::create(BaseNode::MacroCommandNodeType);
        const BaseNodePtr file = placeInFile(macro);
        ActionEditor editor(plugins(), macro, nullptr);
        auto* count = child<QSpinBox>(&editor, "stateCountSpinBox");
        auto* trigger = child<QSpinBox>(&editor, "triggerOnStateSpinBox");
        count->setValue(4);
        QCOMPARE(trigger->maximum(), 4);
        trigger->setValue(4);
        editor.apply();
        // t = 4 of 4 is the second state.
        QCOMPARE(macro.staticCast<MacroCommandNode>()->state()->begin(), 2);
        count->setValue(2);
        QCOMPARE(trigger->value(), 2);
    }

    void eventFields_data()
    {
        QTest::addColumn<QString>("deviceText");
        QTest::addColumn<qint64>("device");
        QTest::addColumn<int>("antiRepeatIn");
        QTest::addColumn<int>("antiRepeatOut");
        QTest::addColumn<int>("keyMod");

        QTest::newRow("plain") << "18" << qint64(18) << 500 << 500 << 1;
        QTest::newRow("negative device") << "-3" << qint64(-3) << 0 << 0 << 2;
        QTest::newRow("no number") << "abc" << qint64(0) << 10000 << 10000 << 4;
        QTest::newRow("anti-repeat above the range") << "7" << qint64(7) << 25000 << 10000 << 7;
        QTest::newRow("beyond 32 bits") << "4294967296" << qint64(0) << 1000 << 1000 << 0;
    }

    void eventFields()
    {
        QFETCH(QString, deviceText);
        QFETCH(qint64, device);
        QFETCH(int, antiRepeatIn);
        QFETCH(int, antiRepeatOut);
        QFETCH(int, keyMod);

        auto event = BaseNode::create(BaseNode::EventNodeType).staticCast<EventNode>();
        const BaseNodePtr file = placeInFile(event);
        event->setDevice(42);
        event->setEventString(QStringLiteral("POWER"));
        event->setAntiRepeat(antiRepeatIn);
        event->setKeyMod(keyMod);
        event->setUseRegExp(true);
        ActionEditor editor(plugins(), event, nullptr);
        QCOMPARE(child<QLineEdit>(&editor, "eventDevice")->text(), QStringLiteral("42"));
        QCOMPARE(child<QLineEdit>(&editor, "eventString")->text(), QStringLiteral("POWER"));
        QCOMPARE(child<QSpinBox>(&editor, "antiRepeat")->value(), antiRepeatOut);
        QCOMPARE(child<QCheckBox>(&editor, "keyModDown")->isChecked(), bool(keyMod & 1));
        QCOMPARE(child<QCheckBox>(&editor, "keyModUp")->isChecked(), bool(keyMod & 2));
        QCOMPARE(child<QCheckBox>(&editor, "keyModRepeat")->isChecked(), bool(keyMod & 4));
        QVERIFY(child<QCheckBox>(&editor, "useRegularExpressions")->isChecked());
        QVERIFY(!editor.canApply());

        child<QLineEdit>(&editor, "eventDevice")->setText(deviceText);
        child<QLineEdit>(&editor, "eventString")->setText(QStringLiteral("VOL+"));
        child<QCheckBox>(&editor, "invertEvent")->setChecked(true);
        QVERIFY(editor.canApply());
        editor.apply();
        QCOMPARE(event->device(), device);
        QCOMPARE(event->eventString(), QStringLiteral("VOL+"));
        QCOMPARE(event->antiRepeat(), antiRepeatOut);
        QCOMPARE(event->keyMod(), keyMod);
        QVERIFY(event->invert());
        QVERIFY(event->useRegExp());
    }

    void commonPageAndSignalsPerField_data()
    {
        QTest::addColumn<QString>("field");
        QTest::newRow("notes") << "notes";
        QTest::newRow("email on error") << "emailOnErrorCheckBox";
        QTest::newRow("key modifier") << "keyModRepeat";
        QTest::newRow("regular expression") << "useRegularExpressions";
        QTest::newRow("anti-repeat") << "antiRepeat";
    }

    // Every form field enables Apply; Apply writes the Common page for every kind.
    void commonPageAndSignalsPerField()
    {
        QFETCH(QString, field);
        auto event = BaseNode::create(BaseNode::EventNodeType).staticCast<EventNode>();
        const BaseNodePtr file = placeInFile(event);
        event->setComment(QStringLiteral("old note"));
        ActionEditor editor(plugins(), event, nullptr);
        QCOMPARE(child<QPlainTextEdit>(&editor, "notes")->toPlainText(), QStringLiteral("old note"));
        QVERIFY(!editor.canApply());
        QWidget* widget = editor.findChild<QWidget*>(field);
        if (auto* box = qobject_cast<QCheckBox*>(widget))
            box->toggle();
        else if (auto* spin = qobject_cast<QSpinBox*>(widget))
            spin->setValue(spin->value() + 500);
        else if (auto* text = qobject_cast<QPlainTextEdit*>(widget))
            text->setPlainText(QStringLiteral("new note"));
        QVERIFY(editor.canApply());
        QVERIFY(child<QPushButton>(&editor, "okButton")->isEnabled());
        editor.apply();
        QVERIFY(!editor.canApply());
        QCOMPARE(event->comment(), child<QPlainTextEdit>(&editor, "notes")->toPlainText());
        QCOMPARE(event->emailOnError(), child<QCheckBox>(&editor, "emailOnErrorCheckBox")->isChecked());
    }

    // A rename in the tree changes the title, not the editor's state; Apply keeps the new name.
    void renameInTree()
    {
        BaseNodePtr group = BaseNode::create(BaseNode::GroupNodeType);
        BaseNodePtr file = placeInFile(group, QStringLiteral("Kitchen"));
        ActionEditor editor(plugins(), group, nullptr);
        QCOMPARE(editor.windowTitle(), QStringLiteral("Action [House/Lights/Kitchen]"));
        QSignalSpy renamed(&editor, &ActionEditor::nameChanged);
        group->setName(QStringLiteral("Cellar"));
        QCOMPARE(renamed.count(), 1);
        QCOMPARE(renamed.first().at(0).toString(), QStringLiteral("Action [House/Lights/Cellar]"));
        QVERIFY(!editor.canApply());
        file->setName(QStringLiteral("Home"));
        QCOMPARE(renamed.count(), 1); // only the node's own rename is followed
        child<QCheckBox>(&editor, "emailOnErrorCheckBox")->setChecked(true);
        editor.apply();
        QCOMPARE(group->name(), QStringLiteral("Cellar"));
        QVERIFY(group->emailOnError());
    }

    void closeAsksOnlyWithChanges_data()
    {
        QTest::addColumn<bool>("change");
        QTest::addColumn<QMessageBox::StandardButton>("answer");
        QTest::addColumn<bool>("asked");
        QTest::addColumn<bool>("closed");
        QTest::addColumn<bool>("applied");

        QTest::newRow("unchanged") << false << QMessageBox::NoButton << false << true << false;
        QTest::newRow("yes") << true << QMessageBox::Yes << true << true << true;
        QTest::newRow("no") << true << QMessageBox::No << true << true << false;
        QTest::newRow("cancel") << true << QMessageBox::Cancel << true << false << false;
    }

    void closeAsksOnlyWithChanges()
    {
        QFETCH(bool, change);
        QFETCH(QMessageBox::StandardButton, answer);
        QFETCH(bool, asked);
        QFETCH(bool, closed);
        QFETCH(bool, applied);

        BaseNodePtr group = BaseNode::create(BaseNode::GroupNodeType);
        const BaseNodePtr file = placeInFile(group);
        QWidget parent;
        QPointer<ActionEditor> editor = new ActionEditor(plugins(), group, &parent);
        parent.show();
        if (change)
            child<QPlainTextEdit>(editor, "notes")->setPlainText(QStringLiteral("changed"));
        MessageBoxAnswer box;
        if (asked)
            box.arm(answer);
        QSignalSpy destroyed(editor.data(), &QObject::destroyed);
        child<QPushButton>(editor, "closeActionButton")->click();
        QCOMPARE(box.shown, asked ? 1 : 0);
        if (asked) {
            QCOMPARE(box.title, QStringLiteral("Action Changed"));
            QCOMPARE(box.text, QStringLiteral("The action has changed, apply it?"));
        }
        QCOMPARE(group->comment() == QStringLiteral("changed"), applied);
        if (closed) {
            QCOMPARE(editor->parent(), nullptr);
            QVERIFY(destroyed.wait(2000));
        } else {
            QCOMPARE(editor->parentWidget(), &parent);
            QVERIFY(editor->canApply());
            delete editor;
        }
    }

    // The node is removed elsewhere while Close's question is open: the editor goes, cleanly.
    void removalWhileAsking()
    {
        BaseNodePtr group = BaseNode::create(BaseNode::GroupNodeType);
        const BaseNodePtr file = placeInFile(group);
        QWidget parent;
        QPointer<ActionEditor> editor = new ActionEditor(plugins(), group, &parent);
        parent.show();
        child<QPlainTextEdit>(editor, "notes")->setPlainText(QStringLiteral("changed"));
        auto* timer = new QTimer(&parent);
        timer->setInterval(5);
        int asked = 0;
        connect(timer, &QTimer::timeout, [&]() {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || !editor)
                return;
            timer->stop();
            ++asked;
            editor->onRemoved(fileId, 3, QStringLiteral("{elsewhere}"), true);
            // Should the box outlive the removal, answer it as the user would.
            QPointer<QMessageBox> guard(box);
            QTimer::singleShot(20, [guard]() {
                if (guard)
                    guard->button(QMessageBox::No)->click();
            });
        });
        timer->start();
        child<QPushButton>(editor, "closeActionButton")->click();
        QCOMPARE(asked, 1);
        QTRY_VERIFY(editor.isNull());
        QVERIFY(group->comment().isEmpty());
    }

    void okAppliesAndCloses()
    {
        BaseNodePtr group = BaseNode::create(BaseNode::GroupNodeType);
        const BaseNodePtr file = placeInFile(group);
        QWidget parent;
        QPointer<ActionEditor> editor = new ActionEditor(plugins(), group, &parent);
        auto* ok = child<QPushButton>(editor, "okButton");
        ok->click(); // disabled: nothing happens
        QCOMPARE(editor->parentWidget(), &parent);
        child<QCheckBox>(editor, "emailOnErrorCheckBox")->setChecked(true);
        QSignalSpy destroyed(editor.data(), &QObject::destroyed);
        editor->on_okButton_clicked();
        QVERIFY(group->emailOnError());
        QVERIFY(destroyed.wait(2000));
    }

    // The plug-in's editor changes the working copy only; Apply brings it to the tree's node.
    void pluginEditorEditsWorkingCopy()
    {
        CommandNodePtr command = testCommand();
        const BaseNodePtr file = placeInFile(command);
        QWidget parent;
        ActionEditor editor(plugins(), command, &parent);
        QWidget* embedded = pluginEditor(editor);
        QVERIFY(embedded);
        QVERIFY(embedded->isVisibleTo(&editor));
        QCOMPARE(embedded->parentWidget()->objectName(), QStringLiteral("actionPage"));
        typeIntoPluginEditor(editor, QStringLiteral("second text"));
        QVERIFY(editor.canApply());
        QCOMPARE(command->action()->sValue1(), QStringLiteral("first text"));
        editor.apply();
        QCOMPARE(command->action()->sValue1(), QStringLiteral("second text"));
        QCOMPARE(embedded->property("aboutToApplyCount").toInt(), 1);
    }

    // A veto of the plug-in's editor stops Apply, Apply and Test, OK and Close's "Yes".
    void vetoStopsEveryApply_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("apply") << "apply";
        QTest::newRow("apply and test") << "applyAndTest";
        QTest::newRow("ok") << "ok";
        QTest::newRow("close yes") << "closeYes";
    }

    void vetoStopsEveryApply()
    {
        QFETCH(QString, how);
        CommandNodePtr command = testCommand();
        const BaseNodePtr file = placeInFile(command);
        QWidget parent;
        QPointer<ActionEditor> editor = new ActionEditor(plugins(), command, &parent);
        QWidget* embedded = pluginEditor(*editor);
        QVERIFY(embedded);
        typeIntoPluginEditor(*editor, QStringLiteral("vetoed"));
        child<QCheckBox>(editor, "invertStateCheckBox")->setChecked(true);
        child<QPlainTextEdit>(editor, "notes")->setPlainText(QStringLiteral("note"));
        QVERIFY(embedded->setProperty("vetoApply", true));
        QSignalSpy trigger(editor.data(), &ActionEditor::triggerNode);
        QSignalSpy changed(command.data(), &BaseNode::nodeDataChanged);
        MessageBoxAnswer box;

        if (how == QLatin1String("apply")) {
            child<QPushButton>(editor, "applyActionButton")->click();
        } else if (how == QLatin1String("applyAndTest")) {
            child<QPushButton>(editor, "applyAndTestActionButton")->click();
        } else if (how == QLatin1String("ok")) {
            box.arm(QMessageBox::Cancel); // the refused apply leaves changes, so Close asks
            child<QPushButton>(editor, "okButton")->click();
            QCOMPARE(box.shown, 1);
        } else {
            box.arm(QMessageBox::Yes);
            child<QPushButton>(editor, "closeActionButton")->click();
            QCOMPARE(box.shown, 1);
        }
        QVERIFY(embedded->property("aboutToApplyCount").toInt() >= 1);
        QCOMPARE(changed.count(), 0);
        QCOMPARE(trigger.count(), 0);
        QCOMPARE(command->action()->sValue1(), QStringLiteral("first text"));
        QVERIFY(!command->state()->invert());
        QVERIFY(command->comment().isEmpty());
        QVERIFY(editor);
        QCOMPARE(editor->parentWidget(), &parent);
        QVERIFY(editor->canApply());
        QVERIFY(child<QPushButton>(editor, "okButton")->isEnabled());

        // Once the plug-in agrees, everything the form and the plug-in's editor hold arrives.
        embedded->setProperty("vetoApply", false);
        editor->apply();
        QCOMPARE(command->action()->sValue1(), QStringLiteral("vetoed"));
        QVERIFY(command->state()->invert());
        QCOMPARE(command->comment(), QStringLiteral("note"));
        QVERIFY(!editor->canApply());
        delete editor;
    }

    // Apply and Test writes every page, then asks to run the node with its whole 64-bit id.
    void applyAndTestIsAFullApply_data()
    {
        QTest::addColumn<quint64>("nodeId");
        QTest::newRow("small id") << quint64(3);
        QTest::newRow("id above 31 bits") << quint64(0x80000005ULL);
        QTest::newRow("id above 32 bits") << quint64(0x100000007ULL);
    }

    void applyAndTestIsAFullApply()
    {
        QFETCH(quint64, nodeId);
        CommandNodePtr command = testCommand();
        command->setId(nodeId);
        const BaseNodePtr file = placeInFile(command);
        ActionEditor editor(plugins(), command, nullptr);
        typeIntoPluginEditor(editor, QStringLiteral("tested"));
        child<QSpinBox>(&editor, "stateCountSpinBox")->setValue(2);
        child<QPlainTextEdit>(&editor, "notes")->setPlainText(QStringLiteral("try it"));
        QSignalSpy trigger(&editor, &ActionEditor::triggerNode);
        child<QPushButton>(&editor, "applyAndTestActionButton")->click();
        QCOMPARE(trigger.count(), 1);
        QCOMPARE(trigger.first().at(0).toString(), fileId);
        QCOMPARE(trigger.first().at(1).value<quint64>(), nodeId);
        QCOMPARE(command->action()->sValue1(), QStringLiteral("tested"));
        QCOMPARE(command->state()->count(), 2);
        QCOMPARE(command->comment(), QStringLiteral("try it"));
        QVERIFY(!editor.canApply());
    }

    void removalClosesOnlyForItsOwnNode_data()
    {
        QTest::addColumn<QString>("removedFile");
        QTest::addColumn<quint64>("removedId");
        QTest::addColumn<bool>("success");
        QTest::addColumn<bool>("closes");

        QTest::newRow("own node") << fileId << quint64(3) << true << true;
        QTest::newRow("failed removal") << fileId << quint64(3) << false << false;
        QTest::newRow("other node") << fileId << quint64(4) << true << false;
        QTest::newRow("other file") << QStringLiteral("{other}") << quint64(3) << true << false;
    }

    void removalClosesOnlyForItsOwnNode()
    {
        QFETCH(QString, removedFile);
        QFETCH(quint64, removedId);
        QFETCH(bool, success);
        QFETCH(bool, closes);
        BaseNodePtr group = BaseNode::create(BaseNode::GroupNodeType);
        const BaseNodePtr file = placeInFile(group);
        QWidget parent;
        QPointer<ActionEditor> editor = new ActionEditor(plugins(), group, &parent);
        editor->onRemoved(removedFile, removedId, QStringLiteral("someone"), success);
        QCOMPARE(editor->parentWidget() == nullptr, closes);
        if (closes)
            QTRY_VERIFY(editor.isNull());
        else
            delete editor;
    }

    void lossOfPluginEditorClosesEditor()
    {
        CommandNodePtr command = testCommand();
        const BaseNodePtr file = placeInFile(command);
        QWidget parent;
        QPointer<ActionEditor> editor = new ActionEditor(plugins(), command, &parent);
        delete pluginEditor(*editor);
        QCOMPARE(editor->parentWidget(), nullptr);
        QTRY_VERIFY(editor.isNull());
    }

    // Against the real back end: one update per Apply, the veto sends nothing, the node runs with
    // what was applied, and a removal by another front end closes the editor.
    void editRoadThroughTheBackEnd()
    {
        auto observer = m_fixture.makeClient();
        QVERIFY(m_fixture.connectClient(*m_client));
        QVERIFY(m_fixture.connectClient(*observer));
        FrontEndCore& core = *m_client->core;
        const QString sender = QStringLiteral("{editor-window}");
        const QString id = QStringLiteral("{2f4c1b6e-0a8d-4f0e-b6a3-8c2d9e7f1a20}");

        CommandNodePtr command = loadCommandFile(core, id);
        QVERIFY(command);
        sendUpdatesOf(core, command, sender);

        QWidget dock;
        QPointer<ActionEditor> editor = new ActionEditor(plugins(), command, &dock);
        connect(&core.zdlChannel(), &ZDLCommunications::removeNode, editor.data(), &ActionEditor::onRemoved);
        connect(editor.data(), &ActionEditor::triggerNode, &core, [&core](QString fileId, quint64 nodeId) {
            core.coreChannel().triggerNodeRequest(fileId, nodeId, 1000);
        });
        dock.show();
        QWidget* embedded = pluginEditor(*editor);
        QVERIFY(embedded);

        QSignalSpy updates(&observer->core->zdlChannel(), &ZDLCommunications::update);
        typeIntoPluginEditor(*editor, QStringLiteral("applied text"));
        QVERIFY(editor->canApply());
        QVERIFY(roundTrip(core));
        QCOMPARE(updates.count(), 0); // editing alone sends nothing

        // A veto sends nothing either.
        embedded->setProperty("vetoApply", true);
        editor->apply();
        QVERIFY(roundTrip(core));
        QVERIFY(roundTrip(*observer->core));
        QCOMPARE(updates.count(), 0);
        embedded->setProperty("vetoApply", false);

        editor->apply();
        QVERIFY(updates.wait(5000));
        QVERIFY(roundTrip(core));
        QVERIFY(roundTrip(*observer->core));
        QCOMPARE(updates.count(), 1);
        const QList<QVariant> update = updates.first();
        QCOMPARE(update.at(1).toString(), sender);
        QCOMPARE(update.at(2).toString(), id);
        QCOMPARE(update.at(3).value<quint64>(), quint64(7));
        QVERIFY(update.at(4).toBool());
        auto stored = update.at(0).value<BaseNodePtr>().dynamicCast<CommandNode>();
        QVERIFY(stored);
        QCOMPARE(stored->action()->sValue1(), QStringLiteral("applied text"));
        QCOMPARE(core.tree().find(id, 7).staticCast<CommandNode>()->action()->sValue1(),
            QStringLiteral("applied text"));

        // The back end's copy: what another front end fetches now.
        QSignalSpy got(&observer->core->zdlChannel(), &ZDLCommunications::get);
        QVERIFY(observer->core->zdlChannel().getRequest(id, 1000));
        QVERIFY(got.wait(5000));
        const BaseNodePtr fetched = got.last().at(1).value<BaseNodePtr>();
        QVERIFY(fetched && fetched->childCount() == 1);
        QCOMPARE(fetched->childNodes().first().staticCast<CommandNode>()->action()->sValue1(),
            QStringLiteral("applied text"));

        // Apply and Test: the node runs in the back end with the new text.
        typeIntoPluginEditor(*editor, QStringLiteral("run me"));
        QSignalSpy executed(&core.coreChannel(), &CoreCommunications::nodeExecuted);
        QSignalSpy logged(&core.coreChannel(), &CoreCommunications::logSent);
        child<QPushButton>(editor, "applyAndTestActionButton")->click();
        QTRY_VERIFY_WITH_TIMEOUT(executed.count() >= 1, 5000);
        QCOMPARE(executed.first().at(0).toString(), id);
        QCOMPARE(executed.first().at(1).value<quint64>(), quint64(7));
        QVERIFY(executed.first().at(2).toBool());
        QTRY_VERIFY_WITH_TIMEOUT(logged.count() >= 1, 5000);
        QCOMPARE(logged.last().at(2).toString(), QStringLiteral("run me"));

        // Another front end removes the node: the editor closes.
        QSignalSpy removed(&core.zdlChannel(), &ZDLCommunications::removeNode);
        QVERIFY(observer->core->zdlChannel().removeNodeRequest(
            fetched->childNodes().first(), QStringLiteral("{observer}"), 1000));
        QVERIFY(removed.wait(5000));
        QVERIFY(removed.first().at(3).toBool());
        QTRY_VERIFY_WITH_TIMEOUT(editor.isNull(), 5000);

        QSignalSpy unloaded(&core.zdlChannel(), &ZDLCommunications::unload);
        QVERIFY(core.zdlChannel().unloadRequest(id, 1000));
        QVERIFY(unloaded.wait(5000));
    }
};

QTEST_MAIN(tst_ActionEditor)
#include "tst_actioneditor.moc"
