/*
 * Drives a real MainWindow through its commands, dialogs, tray and exit, against a back end run by
 * the fixture. Commands only send requests, so a test triggers one and then waits until the answer
 * changes the window's tree; a second front end with its own tree model listens along, and
 * allInStep() compares the three trees. Most tests share one window and one back end for the whole
 * run, so they make their own file, count relative to what is there and put shared settings back.
 * Tests about closing or the tray build a window of their own. Answers to modal dialogs are armed
 * before the step that opens them.
 */
#include "actioneditor.h"
#include "clientsettings.h"
#include "dynamicuimodel.h"
#include "dynamicuinode.h"
#include "filedialoganswer.h"
#include "frontendcore.h"
#include "frontendfixture.h"
#include "mainwindow.h"
#include "zdltreeview.h"

#include "commonui/mirovel.h"
#include "commonui/zdltreemodel.h"
#include "shared/engine.h"
#include "shared/eventmodel.h"
#include "shared/nodes.h"
#include "shared/streamhelpers.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDockWidget>
#include <QFileDialog>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTabBar>
#include <QToolButton>
#include <QtTest>
#include <functional>
#include <memory>

using namespace Nortavex;

namespace
{
// Must match the format that Copy writes and Paste looks for; the tests both read it from the
// clipboard and put their own bytes under it.
const QString clipboardFormat = QStringLiteral("application/zandor.copyAndPasteNodes");

// Runs `answer` on the first visible dialog of that class, once it shows (modal boxes block the
// caller, so the answer comes from the event loop they run).
template <typename Dialog> void whenShown(std::function<void(Dialog*)> answer)
{
    // The timer has no parent and deletes itself after its first hit, so one call answers one
    // dialog. If none appears it keeps polling and would answer a later dialog of that class, so
    // arm it only right before the step that opens one.
    auto* timer = new QTimer;
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, answer]() {
        const QList<QWidget*> widgets = QApplication::topLevelWidgets();
        for (QWidget* widget : widgets) {
            auto* dialog = qobject_cast<Dialog*>(widget);
            if (dialog && dialog->isVisible()) {
                // Stopped before the answer runs. An answer that opens another event loop would
                // otherwise let the timer fire again and answer the same dialog twice.
                timer->stop();
                timer->deleteLater();
                answer(dialog);
                return;
            }
        }
    });
    timer->start();
}

// Presses one button of the next message box and records what it said.
void answerBox(QMessageBox::StandardButton button, QString* title = nullptr, QString* text = nullptr)
{
    // The lambda copies the two pointers, so the strings must live until the box has been
    // answered. They are read before the click, which closes the box. The requested button must
    // exist in the box, because button() returns null for one it lacks.
    whenShown<QMessageBox>([=](QMessageBox* box) {
        if (title)
            *title = box->windowTitle();
        if (text)
            *text = box->text();
        box->button(button)->click();
    });
}

// The shared back end may still hold unsaved files of earlier tests, so a window that exits while
// its connection comes up can ask "Save changes before exiting?". While it lives, this answers
// that question with Discard, so such a test never blocks on it; other boxes are left alone.
class DiscardQuestions
{
public:
    DiscardQuestions()
    {
        m_timer.setInterval(5);
        // Unlike whenShown this keeps answering until the object is destroyed. The timer is a
        // member, so the connection ends with it and no later test gets its questions answered by
        // accident.
        QObject::connect(&m_timer, &QTimer::timeout, []() {
            const QList<QWidget*> widgets = QApplication::topLevelWidgets();
            for (QWidget* widget : widgets) {
                auto* box = qobject_cast<QMessageBox*>(widget);
                if (box && box->isVisible() && box->button(QMessageBox::Discard))
                    box->button(QMessageBox::Discard)->click();
            }
        });
        m_timer.start();
    }

private:
    QTimer m_timer;
};

// A file dialog's answer: the path, or cancel when empty.
void answerFileDialog(const QString& path)
{
    // The path is captured by value, since the dialog shows up after this function has returned.
    whenShown<QFileDialog>([=](QFileDialog* dialog) {
        if (path.isEmpty()) {
            dialog->reject();
            return;
        }
        ZandorTest::acceptFileDialog(dialog, path);
    });
}

// The shape of a tree: kind, name and children of every node, for comparing two copies.
QString describe(BaseNodePtr node)
{
    // Gives a group with a disabled macro as "2:New Group[5:New Macro(off)]". Ids and action
    // settings are not part of the text, so a copy with new ids compares equal to its source, but
    // equal text does not prove equal settings. A null node gives "-".
    if (!node)
        return QStringLiteral("-");
    QString text = QString::number(node->nodeType()) + QLatin1Char(':') + node->name()
        + (node->enabled() ? QString() : QStringLiteral("(off)"));
    const QList<BaseNodePtr> children = node->childNodes();
    if (!children.isEmpty()) {
        QStringList parts;
        // Goes down recursively and keeps the order of the children, so two trees that differ only
        // in order are told apart.
        for (const BaseNodePtr& child : children)
            parts << describe(child);
        text += QLatin1Char('[') + parts.join(QLatin1Char(',')) + QLatin1Char(']');
    }
    return text;
}

// An action whose name() may leave the kind as it found it.
class KindAction : public QObject, public IZandorAction
{
public:
    // A negative kind means name() leaves the caller's variable alone, which shows what the window
    // does with an action that reports no kind.
    KindAction(int subType, int kind, QString path)
        : m_subType(subType)
        , m_kind(kind)
        , m_path(std::move(path))
    {
    }
    void initAction(Nortavex::Action*, Nortavex::Target*) override { }
    int actionType() override { return 77; }
    int actionSubType() override { return m_subType; }
    QString name(int* nodeType) override
    {
        if (m_kind >= 0)
            *nodeType = m_kind;
        return m_path;
    }

private:
    int m_subType;
    int m_kind;
    QString m_path;
};
} // namespace

// Holds the shared window, the watching front end and the helpers through which tests create and
// find nodes.
class tst_MainWindow : public QObject
{
    Q_OBJECT

    FrontEndFixture m_fixture;

    // The order of the members matters. They are destroyed from the bottom up, so the window goes
    // first, then the settings it was given by reference, and last the folder in which those
    // settings are stored.
    struct Window {
        QTemporaryDir dir;
        std::unique_ptr<ClientSettings> clientSettings;
        std::unique_ptr<MainWindow> window;
    };
    std::unique_ptr<Window> m_main;

    // A second front end, with its own tree model, that only watches.
    std::unique_ptr<FrontEndFixture::Client> m_watcher;
    // Works on the tree owned by m_watcher, so it is declared after it and is destroyed first.
    std::unique_ptr<ZDLTreeModel> m_watcherModel;

    // Returns a window that is neither shown nor known to be connected; follow it with waitReady()
    // where a test needs the back end. Each window has its own temporary settings folder, so
    // stored layouts and tray choices do not leak between tests.
    std::unique_ptr<Window> makeWindow(bool useTray = false, const QString& gui = QString())
    {
        auto w = std::make_unique<Window>();
        w->clientSettings = std::make_unique<ClientSettings>(QDir(m_fixture.appDir()), QDir(w->dir.path()));
        // Set before the window is constructed, so the window starts with the tray already wanted.
        if (useTray)
            w->clientSettings->setUseTray(true);
        w->window = std::make_unique<MainWindow>(*w->clientSettings, m_fixture.appDir(), w->dir.path(),
            nullptr, QStringLiteral("testhost"), QStringLiteral("tester"),
            QStringList { QStringLiteral("127.0.0.1") }, FrontEndFixture::password(), m_fixture.port(), false,
            gui, true);
        return w;
    }

    bool waitReady(MainWindow& window)
    {
        // The spy sees only signals sent after this line. Call this directly after makeWindow(),
        // before anything runs the event loop; if the connection is already up, the wait runs its
        // full 10 seconds and returns false.
        QSignalSpy connected(&window.core().connection(), &ZandorConnection::connectedToServer);
        if (!connected.wait(10000))
            return false;
        // The palettes fill once the back end's settings have loaded the plug-ins.
        return QTest::qWaitFor([&window]() { return window.actionsModel().rowCount() > 0; }, 10000);
    }

    MainWindow& win() { return *m_main->window; }
    template <typename T> T* child(const char* name) { return win().findChild<T*>(QLatin1String(name)); }
    QAction* action(const char* name) { return child<QAction>(name); }
    ZDLTreeView* view() { return child<ZDLTreeView>("zdlTree"); }
    ZDLTree& tree() { return win().core().tree(); }
    // Reads the engine's own tree in this process, not a copy sent over the network, so it tells
    // what really reached the back end.
    ZDLTree& backendTree() { return m_fixture.backend().engine()->tree(); }

    // Makes the node current, which also selects it and lets the window update its commands for
    // that kind of node.
    void select(BaseNodePtr node) { view()->setCurrentIndex(win().treeModel().indexForNode(node)); }
    // Changes the selection but not the current row, so the two can lie in different files. The
    // nodes are selected in list order, which copyAndPaste relies on.
    void selectAll(const QList<BaseNodePtr>& nodes)
    {
        view()->selectionModel()->clearSelection();
        for (const BaseNodePtr& node : nodes)
            view()->selectionModel()->select(win().treeModel().indexForNode(node),
                QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }

    // A new file through the New command, once the window's tree holds it.
    FileNodePtr newFile()
    {
        // Compares with the list from before instead of taking the last file, so the result does
        // not depend on where the tree puts a new one. Returns null if no answer comes within 10
        // seconds.
        const QList<FileNodePtr> before = tree().files();
        action("actionNew")->trigger();
        FileNodePtr made;
        QTest::qWaitFor(
            [&]() {
                for (const FileNodePtr& file : tree().files())
                    if (!before.contains(file))
                        made = file;
                return !made.isNull();
            },
            10000);
        return made;
    }

    // Adds a node through one of the Add commands into `parent`, once the answer is in.
    BaseNodePtr addInto(BaseNodePtr parent, const char* actionName)
    {
        // The Add commands act on the current node, so the parent is selected first. The result is
        // taken from the end of the child list, where new nodes are added. A parent that refuses
        // this kind of child ends in a null node after 10 seconds.
        select(parent);
        const int children = parent->childCount();
        action(actionName)->trigger();
        if (!QTest::qWaitFor([&]() { return parent->childCount() == children + 1; }, 10000))
            return BaseNodePtr();
        return parent->childNodes().last();
    }

    // Looks at direct children only and returns the first match. A null parent gives a null node,
    // so a failed step shows up in the caller's check.
    BaseNodePtr childNamed(BaseNodePtr parent, const QString& name) const
    {
        if (!parent)
            return BaseNodePtr();
        for (const BaseNodePtr& child : parent->childNodes())
            if (child->name() == name)
                return child;
        return BaseNodePtr();
    }

    // A stand-in panel program that writes its arguments down, one a line, into `record`.
    bool writeArgumentRecorder(const QString& record)
    {
        // Takes the name and place of the real panel program in the application folder, so the
        // window starts this script instead. It stays there for later tests, each of which writes
        // it again with its own record path.
        const QString program = QDir(m_fixture.appDir()).filePath(QStringLiteral("mirovel"));
        QFile script(program);
        if (!script.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return false;
        // The arguments go to a temporary name that is then moved. The tests wait for the record
        // to exist, and a move makes it appear complete instead of half written.
        script.write(
            QStringLiteral("#!/bin/sh\nfor a in \"$@\"; do echo \"$a\"; done > %1.tmp && mv %1.tmp %1\n")
                .arg(record)
                .toLocal8Bit());
        script.close();
        // Without the execute permission the script could not be started as a program.
        return script.setPermissions(
            QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }

    // A window of its own, shown and in step with the back end, with one new unsaved file.
    std::unique_ptr<Window> windowWithNewFile()
    {
        auto w = makeWindow();
        if (!waitReady(*w->window))
            return nullptr;
        MainWindow& window = *w->window;
        window.show();
        ZDLTree& own = window.core().tree();
        // Files left by earlier tests arrive one after another. Counting before they are in could
        // take one of them for the new file, so the sizes have to agree first.
        if (!QTest::qWaitFor([&]() { return own.files().size() == backendTree().files().size(); }, 10000))
            return nullptr;
        const int files = own.files().size();
        window.findChild<QAction*>(QStringLiteral("actionNew"))->trigger();
        if (!QTest::qWaitFor([&]() { return own.files().size() == files + 1; }, 10000))
            return nullptr;
        return w;
    }

    // Both front ends and the back end show the same tree.
    bool allInStep()
    {
        // An answer reaches the two front ends at different times, so this may be false for a
        // moment. Callers poll it with QTRY_VERIFY instead of checking once.
        const QString own = describe(tree().root());
        return own == describe(m_watcher->core->tree().root()) && own == describe(backendTree().root());
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_fixture.start());
        // The window is made ready before the watcher connects, so each connection is waited for
        // on its own.
        m_main = makeWindow();
        win().show();
        QVERIFY(waitReady(win()));

        m_watcher = m_fixture.makeClient();
        m_watcherModel = std::make_unique<ZDLTreeModel>(&m_watcher->core->tree());
        ZDLCommunications& channel = m_watcher->core->zdlChannel();
        ZDLTreeModel* model = m_watcherModel.get();
        // Wires the channel to the model by hand, which is what makes this client follow the
        // changes. The connections are made before the client connects and asks for the list, so
        // no early message is lost.
        connect(&channel, &ZDLCommunications::get, model, &ZDLTreeModel::zdlGet);
        connect(&channel, &ZDLCommunications::list, model, &ZDLTreeModel::zdlList);
        connect(&channel, &ZDLCommunications::unload, model, &ZDLTreeModel::zdlUnload);
        connect(&channel, &ZDLCommunications::update, model, &ZDLTreeModel::zdlUpdateNode);
        connect(&channel, &ZDLCommunications::save, model, &ZDLTreeModel::zdlSave);
        connect(&channel, &ZDLCommunications::newNode, model, &ZDLTreeModel::zdlNewNode);
        connect(&channel, &ZDLCommunications::moveNode, model, &ZDLTreeModel::zdlMoveNode);
        connect(&channel, &ZDLCommunications::removeNode, model, &ZDLTreeModel::zdlRemoveNode);
        // The other direction: when the model needs the content of a file, the request goes out
        // through the channel.
        connect(
            model, &ZDLTreeModel::requestZdl, &channel, [&channel](QString id) { channel.getRequest(id); });
        QVERIFY(m_fixture.connectClient(*m_watcher));
        QVERIFY(channel.listRequest());
    }

    void cleanupTestCase()
    {
        // Front ends go before the back end they talk to, and the watcher's model before the
        // client whose tree it uses.
        m_main.reset();
        m_watcherModel.reset();
        m_watcher.reset();
        m_fixture.stop();
    }

    void opensConnectedWithPalettes()
    {
        // The label must have left its starting text and must not be blank, so a window that
        // merely cleared it does not pass.
        QVERIFY(win().statusLabel()->text() != QStringLiteral("Connect..."));
        QVERIFY(!win().statusLabel()->text().trimmed().isEmpty());
        // The test plug-in's "Test/Command" and "Test/Condition", each under its folder.
        const QModelIndex commands = win().actionsModel().index(0, 0);
        QCOMPARE(commands.data().toString(), QStringLiteral("Test"));
        QCOMPARE(win().actionsModel().index(0, 0, commands).data().toString(), QStringLiteral("Command"));
        const QModelIndex conditions = win().conditionalsModel().index(0, 0);
        QCOMPARE(
            win().conditionalsModel().index(0, 0, conditions).data().toString(), QStringLiteral("Condition"));
        QCOMPARE(win().actionsModel().headerData(0, Qt::Horizontal).toString(),
            QStringLiteral("Available Actions"));
        QVERIFY(!win().findChild<QDockWidget*>(QStringLiteral("actionEditor"))->isVisible());
    }

    // The names are those of the form file. A shortcut or a slot lost while editing the form still
    // compiles, so it is caught here.
    void shortcutsAndFormWiring_data()
    {
        QTest::addColumn<QString>("actionName");
        QTest::addColumn<QString>("shortcut");
        QTest::newRow("new") << "actionNew"
                             << "Ctrl+O";
        QTest::newRow("save all") << "actionSave_All"
                                  << "Ctrl+S";
        QTest::newRow("run") << "actionRun"
                             << "F5";
        QTest::newRow("exit") << "actionExit"
                              << "Ctrl+Q";
        QTest::newRow("find") << "actionFind"
                              << "Ctrl+F";
        QTest::newRow("copy") << "actionCopy"
                              << "Ctrl+C";
        QTest::newRow("paste") << "actionPaste"
                               << "Ctrl+V";
    }
    void shortcutsAndFormWiring()
    {
        QFETCH(QString, actionName);
        QFETCH(QString, shortcut);
        auto* found = win().findChild<QAction*>(actionName);
        QVERIFY(found);
        QCOMPARE(found->shortcut(), QKeySequence(shortcut));
        // The window has the slot that the form connects by name.
        const QByteArray slot = "on_" + actionName.toLatin1() + "_triggered()";
        // Qt connects slots by name at run time, for example actionNew to
        // on_actionNew_triggered(). A misspelt slot gives only a warning there, so the lookup in
        // the meta object is what fails.
        QVERIFY(win().metaObject()->indexOfSlot(slot.constData()) >= 0);
    }

    // Page 0 comes last, when page 2 is open from the row before, so its click has a page to
    // leave.
    void sideButtonsSwitchPages_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("page");
        QTest::newRow("conditionals") << "conditionalButton" << 1;
        QTest::newRow("events") << "eventsButton" << 2;
        QTest::newRow("actions") << "actionButton" << 0;
    }
    void sideButtonsSwitchPages()
    {
        QFETCH(QString, button);
        QFETCH(int, page);
        auto* pressed = win().findChild<QToolButton*>(button);
        pressed->click();
        QCOMPARE(win().findChild<QStackedWidget*>(QStringLiteral("stackedWidget"))->currentIndex(), page);
        // Counts the checked buttons, since a wrong grouping could leave the old one pressed along
        // with the new one.
        int checked = 0;
        for (const char* name : { "actionButton", "conditionalButton", "eventsButton" })
            checked += child<QToolButton>(name)->isChecked() ? 1 : 0;
        QCOMPARE(checked, 1);
        QVERIFY(pressed->isChecked());
    }

    void newFileAppearsWhenTheBackEndAnswers()
    {
        const int before = tree().files().size();
        action("actionNew")->trigger();
        // Nothing changes here until the answer.
        QCOMPARE(tree().files().size(), before);
        // The window does not create the file itself. It appears when the back end's message is
        // handled, which takes a turn of the event loop.
        QTRY_COMPARE_WITH_TIMEOUT(tree().files().size(), before + 1, 10000);
        const FileNodePtr file = tree().files().last();
        QCOMPARE(file->name(), QStringLiteral("New File"));
        QVERIFY(childNamed(file, QStringLiteral("New Group")));
        QTRY_VERIFY_WITH_TIMEOUT(allInStep(), 10000);
        // A new file holds unsaved work.
        QVERIFY(action("actionSave_All")->isEnabled());
    }

    // The kinds are node type numbers: 2 group, 4 event, 5 macro and 6 macro event. intoMacro
    // marks those that need a macro as parent.
    void addCommandsAddWhenAllowed_data()
    {
        QTest::addColumn<QString>("actionName");
        QTest::addColumn<QString>("nodeName");
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("intoMacro");
        QTest::newRow("group") << "actionAdd_Group"
                               << "New Group" << 2 << false;
        QTest::newRow("event") << "actionAdd_Event"
                               << "New Event" << 4 << true;
        QTest::newRow("macro") << "actionAdd_Macro"
                               << "New Macro" << 5 << false;
        QTest::newRow("macro event") << "actionAdd_Macro_Event"
                                     << "New Macro Event" << 6 << true;
    }
    void addCommandsAddWhenAllowed()
    {
        QFETCH(QString, actionName);
        QFETCH(QString, nodeName);
        QFETCH(int, kind);
        QFETCH(bool, intoMacro);
        const FileNodePtr file = newFile();
        QVERIFY(file);
        BaseNodePtr group = childNamed(file, QStringLiteral("New Group"));
        if (intoMacro) {
            // Events live in macros; a group refuses them.
            select(group);
            // Checked on the plain group first, so the later enabled state is known to come from
            // selecting the macro.
            QVERIFY(!win().findChild<QAction*>(actionName)->isEnabled());
            // From here on "group" is the macro, which lets the rest of the test serve both cases.
            group = addInto(group, "actionAdd_Macro");
            QVERIFY(group);
        }
        select(group);
        QAction* add = win().findChild<QAction*>(actionName);
        QVERIFY(add->isEnabled());
        const int children = group->childCount();
        add->trigger();
        // Read before the event loop runs again, so a node added locally ahead of the answer would
        // be noticed.
        QCOMPARE(group->childCount(), children);
        QTRY_COMPARE_WITH_TIMEOUT(group->childCount(), children + 1, 10000);
        const BaseNodePtr added = group->childNodes().last();
        QCOMPARE(added->nodeType(), kind);
        QCOMPARE(added->name(), nodeName);
        QVERIFY(added->id() != 0);
        QTRY_VERIFY_WITH_TIMEOUT(allInStep(), 10000);
    }

    // Copy is refused for a file and allowed for what lies inside it. Of these four kinds only the
    // macro can be run.
    void clickingEnablesCommandsByKind_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("copy");
        QTest::addColumn<bool>("run");
        QTest::newRow("file") << 1 << false << false;
        QTest::newRow("group") << 2 << true << false;
        QTest::newRow("macro") << 5 << true << true;
        QTest::newRow("event") << 4 << true << false;
    }
    void clickingEnablesCommandsByKind()
    {
        QFETCH(int, kind);
        QFETCH(bool, copy);
        QFETCH(bool, run);
        const FileNodePtr file = newFile();
        BaseNodePtr node = file;
        // Builds only as deep as the kind needs: 1 stays at the file, 2 takes its group, 5 adds a
        // macro, and 4 adds a macro and then an event in it.
        if (kind != 1) {
            const BaseNodePtr group = childNamed(file, QStringLiteral("New Group"));
            node = group;
            if (kind != 2) {
                node = addInto(group, "actionAdd_Macro");
                if (kind == 4)
                    node = addInto(node, "actionAdd_Event");
                QVERIFY(node);
            }
        }
        select(node);
        QCOMPARE(action("actionCopy")->isEnabled(), copy);
        QCOMPARE(action("actionRun")->isEnabled(), run);
        QVERIFY(action("actionRename")->isEnabled());
        // Node 7 in file 3 gives a message that starts with "Node: 7 3". Only the start is
        // compared, so text may follow.
        QVERIFY(win().statusBar()->currentMessage().startsWith(
            QStringLiteral("Node: %1 %2").arg(node->id()).arg(file->fileId())));
        // An empty click disables the add commands, Run and Rename and leaves Copy alone.
        win().on_zdlTree_clicked(QModelIndex());
        QVERIFY(!action("actionAdd_Group")->isEnabled());
        QVERIFY(!action("actionRun")->isEnabled());
        QVERIFY(!action("actionRename")->isEnabled());
        QCOMPARE(action("actionCopy")->isEnabled(), copy);
    }

    // A file is closed and an inner node is deleted, so the popup offers one or the other; without
    // a row it offers neither.
    void treePopupShowsCloseOrDelete_data()
    {
        QTest::addColumn<int>("target"); // 0 none, 1 file, 2 group
        QTest::addColumn<bool>("enabledShown");
        QTest::addColumn<bool>("closeShown");
        QTest::addColumn<bool>("deleteShown");
        QTest::newRow("no row") << 0 << false << false << false;
        QTest::newRow("file") << 1 << true << true << false;
        QTest::newRow("group") << 2 << true << false << true;
    }
    void treePopupShowsCloseOrDelete()
    {
        QFETCH(int, target);
        QFETCH(bool, enabledShown);
        QFETCH(bool, closeShown);
        QFETCH(bool, deleteShown);
        const FileNodePtr file = newFile();
        if (target == 0)
            view()->setCurrentIndex(QModelIndex());
        else
            select(target == 1 ? BaseNodePtr(file) : childNamed(file, QStringLiteral("New Group")));
        // Called directly instead of through a right click. The visible states are set for the
        // current row in this call, so they are read right after it.
        win().showTreeViewPopup();
        QCOMPARE(action("actionEnabled")->isVisible(), enabledShown);
        QCOMPARE(action("actionClose")->isVisible(), closeShown);
        QCOMPARE(action("actionDelete")->isVisible(), deleteShown);
    }

    void paletteDoubleClickAddsCommandOrCondition_data()
    {
        QTest::addColumn<bool>("condition");
        QTest::newRow("command") << false;
        QTest::newRow("condition") << true;
    }
    void paletteDoubleClickAddsCommandOrCondition()
    {
        QFETCH(bool, condition);
        const FileNodePtr file = newFile();
        const BaseNodePtr group = childNamed(file, QStringLiteral("New Group"));
        select(group);
        // Both palettes have the same layout, a folder with one entry, so one test body covers
        // them.
        DynamicUIModel& palette = condition ? win().conditionalsModel() : win().actionsModel();
        const QModelIndex folder = palette.index(0, 0);
        // A folder row adds nothing.
        condition ? win().on_conditionalTree_doubleClicked(folder)
                  : win().on_actionTree_doubleClicked(folder);
        const QModelIndex entry = palette.index(0, 0, folder);
        condition ? win().on_conditionalTree_doubleClicked(entry) : win().on_actionTree_doubleClicked(entry);
        // Two double clicks were made, but only the one on the entry may add a child.
        QTRY_COMPARE_WITH_TIMEOUT(group->childCount(), 1, 10000);
        const BaseNodePtr added = group->childNodes().first();
        QCOMPARE(added->nodeType(), condition ? 7 : 3);
        if (!condition) {
            // The plug-in filled the command's settings before it was sent.
            const CommandNodePtr command = added.dynamicCast<CommandNode>();
            // The constant is cast because QCOMPARE needs the same type on both sides.
            QCOMPARE(command->actionType(), qint64(FrontEndFixture::testDeviceId));
            QCOMPARE(command->action()->sValue1(), QStringLiteral("test command"));
        }
        QTRY_VERIFY_WITH_TIMEOUT(allInStep(), 10000);
    }

    void paletteWithoutTargetWarns()
    {
        view()->setCurrentIndex(QModelIndex());
        QString title, text;
        // Armed before the double click, which does not return until the box is answered. By then
        // title and text are filled, so they can be compared at once.
        answerBox(QMessageBox::Ok, &title, &text);
        const QModelIndex entry = win().actionsModel().index(0, 0, win().actionsModel().index(0, 0));
        win().on_actionTree_doubleClicked(entry);
        QCOMPARE(title, QStringLiteral("No target node selected"));
        QVERIFY(text.startsWith(QStringLiteral("To add this action to the tree")));
    }

    // Kind 3 goes to the actions palette and 7 to the conditions palette. An event kind, or none
    // at all, goes to neither.
    void actionsChangedKeepsOnlyCommandsAndConditions_data()
    {
        QTest::addColumn<int>("kind"); // -1: the action leaves it unset
        QTest::addColumn<int>("actionRows");
        QTest::addColumn<int>("conditionRows");
        QTest::newRow("command") << 3 << 1 << 0;
        QTest::newRow("condition") << 7 << 0 << 1;
        QTest::newRow("unset") << -1 << 0 << 0;
        QTest::newRow("event kind") << 4 << 0 << 0;
    }
    void actionsChangedKeepsOnlyCommandsAndConditions()
    {
        QFETCH(int, kind);
        QFETCH(int, actionRows);
        QFETCH(int, conditionRows);
        // No row in either palette means the action was rejected, and the rejection has to be
        // logged. The message must be announced before the call.
        if (actionRows + conditionRows == 0)
            QTest::ignoreMessage(QtDebugMsg, "MainWindow::actionsChanged / invalid node type.");
        ZandorActionList list;
        list << QSharedPointer<IZandorAction>(new KindAction(1, kind, QStringLiteral("Only")));
        // The list replaces the content of both palettes, so the counts are exact and do not
        // include the plug-ins' entries.
        win().actionsChanged(list);
        QCOMPARE(win().actionsModel().rowCount(), actionRows);
        QCOMPARE(win().conditionalsModel().rowCount(), conditionRows);
        // Back to the plug-ins' own list.
        win().actionsChanged(win().core().pluginManager().actions());
        QVERIFY(win().actionsModel().rowCount() > 0);
    }

    void renameReachesEveryone()
    {
        const FileNodePtr file = newFile();
        const BaseNodePtr group = childNamed(file, QStringLiteral("New Group"));
        const QModelIndex index = win().treeModel().indexForNode(group);
        // Goes through the model as an edit in the tree view would, instead of changing the node
        // directly.
        QVERIFY(win().treeModel().setData(index, QStringLiteral("Lights")));
        // Each tree has node objects of its own, so the group is found by file id and node id in
        // the others instead of by pointer.
        QTRY_COMPARE_WITH_TIMEOUT(
            backendTree().find(file->fileId(), group->id())->name(), QStringLiteral("Lights"), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(m_watcher->core->tree().find(file->fileId(), group->id())->name(),
            QStringLiteral("Lights"), 10000);
    }

    void enabledTogglesEachNode()
    {
        const FileNodePtr file = newFile();
        const BaseNodePtr first = childNamed(file, QStringLiteral("New Group"));
        const BaseNodePtr second = addInto(first, "actionAdd_Group");
        QVERIFY(second);
        // Makes the two nodes differ before the command runs, and waits until the back end knows
        // it, so the later checks cannot pass on the old state.
        second->setEnabled(false);
        QTRY_VERIFY_WITH_TIMEOUT(!backendTree().find(file->fileId(), second->id())->enabled(), 10000);
        selectAll({ first, second });
        // Each node is flipped on its own: the first goes from on to off, the second from off to
        // on. Setting both to one common state would fail one of the two checks.
        action("actionEnabled")->trigger();
        QVERIFY(!first->enabled());
        QVERIFY(second->enabled());
        QVERIFY(action("actionEnabled")->isChecked());
        QTRY_VERIFY_WITH_TIMEOUT(!backendTree().find(file->fileId(), first->id())->enabled(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(backendTree().find(file->fileId(), second->id())->enabled(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(allInStep(), 10000);
    }

    void moveByDrag()
    {
        const FileNodePtr file = newFile();
        const BaseNodePtr first = childNamed(file, QStringLiteral("New Group"));
        const BaseNodePtr second = addInto(first, "actionAdd_Group");
        QVERIFY(second);
        // Dragged out of its group onto the file.
        ZDLTreeModel& model = win().treeModel();
        // mimeData() hands the object over to the caller, so it is held here until the drop is
        // done.
        std::unique_ptr<QMimeData> mime(model.mimeData({ model.indexForNode(second) }));
        QVERIFY(mime);
        // The model takes the kind of drop from the last drag move, so this has to come before
        // dropMimeData(). Row -1 in the drop means onto the item itself, not between its children.
        model.dragMoveEvent(nullptr, model.indexForNode(file), ZDLTree::Into);
        QVERIFY(model.dropMimeData(mime.get(), Qt::MoveAction, -1, 0, model.indexForNode(file)));
        // The drop only sends a request. The node stays with its old parent until the back end
        // answers.
        QCOMPARE(second->parent(), first);
        QTRY_COMPARE_WITH_TIMEOUT(second->parent(), BaseNodePtr(file), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(allInStep(), 10000);
    }

    void duplicateAndDelete()
    {
        const FileNodePtr file = newFile();
        const BaseNodePtr group = childNamed(file, QStringLiteral("New Group"));
        select(group);
        action("actionDuplicate")->trigger();
        QTRY_COMPARE_WITH_TIMEOUT(file->childCount(), 2, 10000);
        // The duplicate is placed directly after its source, at position 1. It has the same name,
        // so only the id tells the two apart.
        const BaseNodePtr copy = file->childNodes().at(1);
        QCOMPARE(copy->name(), group->name());
        QVERIFY(copy->id() != group->id());
        // Deletes source and copy in one command, so the file ends with 0 children only if the
        // whole selection was handled.
        selectAll({ group, copy });
        action("actionDelete")->trigger();
        QTRY_COMPARE_WITH_TIMEOUT(file->childCount(), 0, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(allInStep(), 10000);
    }

    void deleteClosesEachSelectedFile()
    {
        const FileNodePtr first = newFile();
        const FileNodePtr second = newFile();
        // Files with unsaved work are not closed: save them first.
        QSignalSpy saved(&win().core().zdlChannel(), &ZDLCommunications::save);
        action("actionSave_All")->trigger();
        // All files have to be clean, not just these two, because unSaved() speaks for the whole
        // tree.
        QTRY_VERIFY_WITH_TIMEOUT(!tree().unSaved(), 10000);
        // The current row lies in a third file that must stay open.
        const FileNodePtr third = newFile();
        // Makes the third file current, then selects the other two without moving the current row.
        // A Delete that went by the current row would close the third file and leave the others
        // open.
        select(third);
        selectAll({ first, second });
        action("actionDelete")->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(!tree().file(first->fileId()) && !tree().file(second->fileId()), 10000);
        QVERIFY(tree().file(third->fileId()));
        QTRY_VERIFY_WITH_TIMEOUT(allInStep(), 10000);
    }

    void copyAndPaste()
    {
        const FileNodePtr file = newFile();
        const BaseNodePtr group = childNamed(file, QStringLiteral("New Group"));
        const BaseNodePtr macro = addInto(group, "actionAdd_Macro");
        const BaseNodePtr event = addInto(macro, "actionAdd_Event");
        const BaseNodePtr inner = addInto(group, "actionAdd_Group");
        QVERIFY(macro && event && inner);
        // The event is left out of the selection on purpose: it has to travel inside its macro.
        selectAll({ macro, inner });
        action("actionCopy")->trigger();
        const QMimeData* mime = QApplication::clipboard()->mimeData();
        QVERIFY(mime && mime->hasFormat(clipboardFormat));
        // Two records for two selected nodes; the event is part of the macro's record and gets
        // none of its own. The mime data belongs to the clipboard and must not be deleted here.
        QCOMPARE(MainWindow::readNodeRecords(mime->data(clipboardFormat), 100).size(), 2);

        const FileNodePtr target = newFile();
        const BaseNodePtr targetGroup = childNamed(target, QStringLiteral("New Group"));
        select(targetGroup);
        action("actionPaste")->trigger();
        // Each pasted node comes back as its own answer, so the test waits for both before it
        // looks at their order.
        QTRY_COMPARE_WITH_TIMEOUT(targetGroup->childCount(), 2, 10000);
        // In the order of the selection, children along.
        QCOMPARE(describe(targetGroup->childNodes().at(0)), describe(macro));
        // The macro was selected first and the group second, so the group has to be at position 1.
        QCOMPARE(targetGroup->childNodes().at(1)->nodeType(), 2);
        QTRY_VERIFY_WITH_TIMEOUT(allInStep(), 10000);
    }

    // A good record is followed by different tails. What was read before the broken part is kept,
    // so one node is expected in each row.
    void pasteStopsAtBrokenRecords_data()
    {
        QTest::addColumn<QByteArray>("tail");
        QTest::addColumn<int>("records");
        QTest::newRow("nothing after") << QByteArray() << 1;
        // The length is given because the bytes contain a zero, where a plain string literal would
        // be cut off.
        QTest::newRow("garbage after") << QByteArray("\xff\xff\xff\xff\x00\x01", 6) << 1;
        QTest::newRow("truncated second") << QByteArray("\x00\x00\x00\x10\x00", 5) << 1;
    }
    void pasteStopsAtBrokenRecords()
    {
        QFETCH(QByteArray, tail);
        QFETCH(int, records);
        QByteArray bytes;
        {
            // The inner block ends the stream before the bytes are extended and read, so nothing
            // is still being written to them.
            auto stream = makeStream(bytes, QIODevice::WriteOnly);
            auto group = QSharedPointer<GroupNode>::create();
            group->setName(QStringLiteral("pasted"));
            ZDLTree::serialize(*stream, group, true);
        }
        bytes += tail;
        const QList<BaseNodePtr> nodes = MainWindow::readNodeRecords(bytes, 100);
        // The count comes first, because first() on an empty list is not allowed.
        QCOMPARE(nodes.size(), records);
        QCOMPARE(nodes.first()->name(), QStringLiteral("pasted"));
        // The same bytes through Paste send only what reads.
        const FileNodePtr file = newFile();
        const BaseNodePtr group = childNamed(file, QStringLiteral("New Group"));
        select(group);
        auto* mime = new QMimeData;
        mime->setData(clipboardFormat, bytes);
        // The clipboard takes ownership of the mime data, so it is created with new and not
        // deleted here.
        QApplication::clipboard()->setMimeData(mime);
        action("actionPaste")->trigger();
        QTRY_COMPARE_WITH_TIMEOUT(group->childCount(), records, 10000);
    }

    void exportAndImportRoundTrip()
    {
        const FileNodePtr file = newFile();
        const BaseNodePtr group = childNamed(file, QStringLiteral("New Group"));
        QVERIFY(addInto(group, "actionAdd_Macro"));
        const QString path = m_main->dir.filePath(QStringLiteral("exported.zdl"));
        // Armed before Export opens its dialog. The file is expected to exist as soon as the
        // command returns, so it is checked without waiting.
        answerFileDialog(path);
        action("actionExport")->trigger();
        QVERIFY(QFile::exists(path));

        // Counted after the export, so only the import can raise it.
        const int files = tree().files().size();
        answerFileDialog(path);
        action("actionImport")->trigger();
        QTRY_COMPARE_WITH_TIMEOUT(tree().files().size(), files + 1, 10000);
        const FileNodePtr imported = tree().files().last();
        // The import must become a separate file with an id of its own; taking the id from the
        // exported data would clash with the file that is still open. The shape, including the
        // macro, has to be the same.
        QVERIFY(imported->fileId() != file->fileId());
        QCOMPARE(describe(imported), describe(file));
        QTRY_VERIFY_WITH_TIMEOUT(allInStep(), 10000);
    }

    // Content that cannot be read and no content at all must both lead to the same message instead
    // of an empty file in the tree.
    void importRefusesMalformedFiles_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("not a document") << QByteArray("this is no node file");
        QTest::newRow("empty") << QByteArray();
    }
    void importRefusesMalformedFiles()
    {
        QFETCH(QByteArray, content);
        const QString path = m_main->dir.filePath(QStringLiteral("broken.zdl"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
        file.close();
        const int files = tree().files().size();
        QString title, text;
        // Two answers wait side by side. They look for different dialog classes, so the file
        // dialog gets the path and the box that follows gets its button.
        answerFileDialog(path);
        answerBox(QMessageBox::Ok, &title, &text);
        action("actionImport")->trigger();
        QTRY_COMPARE(title, QStringLiteral("Could not open ZDL file"));
        QCOMPARE(text, QStringLiteral("This ZDL file is malformed. Zandor cannot import it."));
        // The tree must not have gained a file from the refused import.
        QCOMPARE(tree().files().size(), files);
    }

    void runSendsWholeNodeIds()
    {
        const FileNodePtr file = newFile();
        const BaseNodePtr group = childNamed(file, QStringLiteral("New Group"));
        const BaseNodePtr macro = addInto(group, "actionAdd_Macro");
        QVERIFY(macro);
        // In nodeExecuted, argument 1 is the node id and argument 2 tells whether the node ran.
        QSignalSpy executed(&win().core().coreChannel(), &CoreCommunications::nodeExecuted);
        select(macro);
        action("actionRun")->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(!executed.isEmpty(), 10000);
        QCOMPARE(executed.first().at(1).toULongLong(), macro->id());
        QVERIFY(executed.first().at(2).toBool());

        // An id above 32 bits reaches the back end whole, so it does not run the node of its low bits.
        executed.clear();
        // With macro id 7 this gives 4294967303. Cut to 32 bits it would be 7 again, and the macro
        // would run and report true. Sent whole, it matches no node, so the answer carries the
        // wide id and false.
        const quint64 wide = (quint64(1) << 32) + macro->id();
        win().triggerNode(file->fileId(), wide);
        QTRY_VERIFY_WITH_TIMEOUT(!executed.isEmpty(), 10000);
        QCOMPARE(executed.first().at(1).toULongLong(), wide);
        QVERIFY(!executed.first().at(2).toBool());

        // A group does not run.
        select(group);
        // Type 2 is the group. The slot is called directly, so its own check of the node type is
        // tested, apart from the command being disabled for groups.
        QTest::ignoreMessage(QtDebugMsg, "Incorrect node type 2");
        win().on_actionRun_triggered();
    }

    // Macro events have nothing to edit in the dock, so a double click on one must leave it
    // closed.
    void editorDockOpensForNodes_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("opens");
        QTest::newRow("group") << 2 << true;
        QTest::newRow("macro event") << 6 << false;
    }
    void editorDockOpensForNodes()
    {
        QFETCH(int, kind);
        QFETCH(bool, opens);
        const FileNodePtr file = newFile();
        BaseNodePtr node = childNamed(file, QStringLiteral("New Group"));
        // A macro event needs a macro as its parent, so both are added, one inside the other.
        if (kind == 6) {
            node = addInto(addInto(node, "actionAdd_Macro"), "actionAdd_Macro_Event");
            QVERIFY(node);
        }
        auto* dock = win().findChild<QDockWidget*>(QStringLiteral("actionEditor"));
        // An earlier row may have left the dock open in the shared window, which would hide
        // whether this double click opened it. Editors left over from then are noted for the
        // comparison below.
        dock->hide();
        const QList<ActionEditor*> before = dock->findChildren<ActionEditor*>();
        win().on_zdlTree_doubleClicked(win().treeModel().indexForNode(node));
        QCOMPARE(dock->isVisible(), opens);
        const QList<ActionEditor*> after = dock->findChildren<ActionEditor*>();
        if (opens) {
            // One editor at a time, a new one for every opening.
            QCOMPARE(after.size(), 1);
            QVERIFY(!before.contains(after.first()));
        } else {
            // A refused node must also leave an existing editor in place, not only keep the dock
            // hidden.
            QCOMPARE(after, before);
        }
    }

    // The bench gets a new window on each command, while the other four bring back the one they
    // have.
    void windowsAreMadeOnceAndReused_data()
    {
        QTest::addColumn<QString>("actionName");
        QTest::addColumn<QString>("windowClass");
        QTest::addColumn<bool>("reused");
        QTest::newRow("device manager") << "actionDevices"
                                        << "DeviceManagerUI" << true;
        QTest::newRow("settings") << "actionSettings"
                                  << "SettingsDialog" << true;
        QTest::newRow("manual") << "actionManual"
                                << "HelpDialog" << true;
        QTest::newRow("find") << "actionFind"
                              << "SearchDialog" << true;
        QTest::newRow("infrared bench") << "actionIR_Bench"
                                        << "IrDialog" << false;
    }
    void windowsAreMadeOnceAndReused()
    {
        QFETCH(QString, actionName);
        QFETCH(QString, windowClass);
        QFETCH(bool, reused);
        auto windowsOfClass = [&]() {
            // Goes by class name, so the dialog headers are not needed here. isWindow() leaves out
            // widgets that sit inside another window.
            QList<QWidget*> found;
            for (QWidget* widget : win().findChildren<QWidget*>())
                if (widget->isWindow() && widget->inherits(windowClass.toLatin1().constData()))
                    found << widget;
            return found;
        };
        const int before = windowsOfClass().size();
        QAction* command = win().findChild<QAction*>(actionName);
        command->trigger();
        const QList<QWidget*> first = windowsOfClass();
        // An earlier test may have made the window already, so a reused one may number 1 either
        // way: 0 before gives 1, and 1 before stays 1. The bench goes from n to n + 1.
        QCOMPARE(first.size(), reused ? qMax(before, 1) : before + 1);
        command->trigger();
        const QList<QWidget*> second = windowsOfClass();
        QCOMPARE(second.size(), reused ? first.size() : first.size() + 1);
        for (QWidget* window : second)
            QVERIFY(window->isVisible());
        // Closed so that they do not stay on screen over the shared window for the tests that
        // follow.
        for (QWidget* window : second)
            window->close();
    }

    void eventPaletteSaysWhenItIsFull()
    {
        EventModel& events = win().core().eventModel();
        QLabel* full = win().eventsFullLabel();
        QVERIFY(full);
        QCOMPARE(full->objectName(), QStringLiteral("eventsFullLabel"));
        const int limit = events.maxEvents();
        const int rows = events.rowCount();
        // With 3 rows the limit becomes 5. The first event makes 4 and the label stays hidden, the
        // second makes 5 and it appears with the number 5 in its text. Removing one hides it
        // again.
        events.setMaxEvents(rows + 2);
        // isHidden() tells only whether the label itself was hidden. isVisible() would also be
        // false whenever the events page is not the one on top.
        QVERIFY(full->isHidden());
        events.add(4242, QStringLiteral("palette a"), 0);
        QVERIFY(full->isHidden());
        events.add(4242, QStringLiteral("palette b"), 0);
        QVERIFY(!full->isHidden());
        QVERIFY2(full->text().contains(QString::number(rows + 2)), qPrintable(full->text()));
        events.remove(4242, QStringLiteral("palette a"), 0);
        QVERIFY(full->isHidden());
        // The model is shared, so the second event is removed and the old limit restored for later
        // tests.
        events.remove(4242, QStringLiteral("palette b"), 0);
        events.setMaxEvents(limit);
    }

    void eventIndicatorsRestAfterTheTimer()
    {
        win().onEvent(12, QStringLiteral("button press"));
        QCOMPARE(win().statusBar()->currentMessage(), QStringLiteral("button press 12"));
        const QImage on = QPixmap(QStringLiteral(":/formIcons/icons/greenOn.png")).toImage();
        const QImage off = QPixmap(QStringLiteral(":/formIcons/icons/greenOff.png")).toImage();
        // If the pictures were missing or identical, the comparisons below would pass without
        // showing anything.
        QVERIFY(!on.isNull() && on != off);
        // No event loop has run since onEvent(), so the timer cannot have switched the picture
        // back yet.
        QCOMPARE(win().eventIndicator()->pixmap()->toImage(), on);
        QVERIFY(win().trayTimer().isActive());
        QCOMPARE(win().trayTimer().interval(), 100);
        // The timer runs for 100 ms, and polling lets it fire and put the resting picture back.
        QTRY_COMPARE(win().eventIndicator()->pixmap()->toImage(), off);
    }

    // Entries are compared with case respected, so "A|b" is listed next to "a|b", while the same
    // pair twice gives one entry.
    void announcementsListedOnce_data()
    {
        QTest::addColumn<QStringList>("announced"); // "host|user" pairs in order
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("twice the same") << QStringList { "a|b", "a|b" } << QStringList { "", "*", "a|b" };
        QTest::newRow("case differs")
            << QStringList { "a|b", "A|b" } << QStringList { "", "*", "a|b", "A|b" };
    }
    void announcementsListedOnce()
    {
        QFETCH(QStringList, announced);
        QFETCH(QStringList, expected);
        // A reference to the window's own list. Each row starts it again with the two fixed
        // entries, so hosts from the row before do not count as known.
        QStringList& list = win().core().hostStringList();
        list = QStringList { QString(), QStringLiteral("*") };
        // Each pair is split at the bar: "a|b" is announced as host a with user b.
        for (const QString& pair : qAsConst(announced))
            win().onFrontEndAnnounce(pair.section(QLatin1Char('|'), 0, 0), pair.section(QLatin1Char('|'), 1));
        QCOMPARE(list, expected);
    }

    void raiseDockSelectsItsTab()
    {
        auto* logger = win().findChild<QDockWidget*>(QStringLiteral("logger"));
        auto* console = win().findChild<QDockWidget*>(QStringLiteral("luaConsole"));
        // Brings the console to the front first, so the logger's tab is not already current when
        // its command runs.
        win().raiseDock(console);
        action("actionLogger")->trigger();
        bool current = false;
        // The main window creates the tab bars for docks that share a place and gives no direct
        // access to them, so the logger's tab is recognised by its title.
        for (QTabBar* bar : win().findChildren<QTabBar*>())
            if (bar->currentIndex() >= 0 && bar->tabText(bar->currentIndex()) == logger->windowTitle())
                current = true;
        QVERIFY(current);
    }

    // The menu shows the file name of an address. One that ends in a slash has no file name, so
    // the whole address is shown instead.
    void panelProgramGetsTheConnection_data()
    {
        QTest::addColumn<QUrl>("address");
        QTest::addColumn<QString>("label");
        QTest::newRow("local file") << QUrl::fromLocalFile(QStringLiteral("/panels/kitchen.qml"))
                                    << QStringLiteral("kitchen.qml");
        QTest::newRow("web folder") << QUrl(QStringLiteral("http://example.org/panels/"))
                                    << QStringLiteral("http://example.org/panels/");
    }
    void panelProgramGetsTheConnection()
    {
        QFETCH(QUrl, address);
        QFETCH(QString, label);
        // A stand-in panel program that writes its arguments down.
        const QString record = m_main->dir.filePath(QStringLiteral("mirovel-args.txt"));
        // Both rows use the same record. Left in place, the old one would end the wait at once and
        // the arguments of the previous row would be compared.
        QFile::remove(record);
        QVERIFY(writeArgumentRecorder(record));

        win().loadMVMRU(address);
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(record), 10000);
        QFile out(record);
        QVERIFY(out.open(QIODevice::ReadOnly));
        // The script ends each argument with a newline, so the empty part after the last one is
        // dropped.
        const QStringList arguments
            = QString::fromLocal8Bit(out.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // The list is compared as a whole, so the number and order of the arguments matter too.
        // The host is the address the window is connected to, which need not be the first in its
        // list.
        const QStringList expected { QStringLiteral("--password=") + win().settings().comPassword(),
            QStringLiteral("--host=") + win().core().connection().currentHostAddress(),
            QStringLiteral("--port=%1").arg(m_fixture.port()),
            QStringLiteral("--gui=") + address.toString() };
        QCOMPARE(arguments, expected);
        // The address leads the recent list and the View menu.
        QCOMPARE(m_main->clientSettings->MVMRU().first(), address);
        // The actions start with a separator, followed by the addresses with the newest first. Two
        // actions are therefore the least to wait for, and the label is at position 1.
        QTRY_VERIFY(win().mvmruActions().size() >= 2);
        QCOMPARE(win().mvmruActions().at(1)->text(), label);
        QVERIFY(win().mvmruActions().first()->isSeparator());
    }

    // A picture of the window with a small tree, for a look at the layout (only when asked for).
    void pictureWhenAsked()
    {
        // Without this variable the test counts as skipped, so a normal run writes no picture.
        const QString path = qEnvironmentVariable("ZANDOR_MAINWINDOW_PICTURE");
        if (path.isEmpty())
            QSKIP("no picture asked for");
        const FileNodePtr file = newFile();
        const BaseNodePtr group = childNamed(file, QStringLiteral("New Group"));
        const BaseNodePtr macro = addInto(group, "actionAdd_Macro");
        QVERIFY(addInto(macro, "actionAdd_Event"));
        select(group);
        // Adds the test plug-in's command next to the macro, so the picture shows more than groups
        // and macros.
        win().on_actionTree_doubleClicked(win().actionsModel().index(0, 0, win().actionsModel().index(0, 0)));
        QTRY_COMPARE_WITH_TIMEOUT(group->childCount(), 2, 10000);
        win().resize(1000, 700);
        view()->expandAll();
        win().findChild<QTreeView*>(QStringLiteral("actionTree"))->expandAll();
        // Gives the expanded trees time to be laid out and painted before the window is grabbed.
        QTest::qWait(200);
        QVERIFY(win().grab().save(path));
    }

    void closingAsksPanelWindowsToClose()
    {
        DiscardQuestions discard;
        auto w = makeWindow();
        w->window->show();
        // The guarded pointers turn null when the panels are destroyed, so the test can ask for
        // them after exit without touching freed memory. The second panel is a child of the first
        // and goes with it.
        QPointer<Mirovel> first = new Mirovel(w->window.get());
        QPointer<Mirovel> second = new Mirovel(first.data());
        // A widget with a parent is drawn inside it; this flag makes it a window of its own, as an
        // open panel is.
        first->setWindowFlag(Qt::Window);
        first->show();
        QElapsedTimer elapsed;
        elapsed.start();
        w->window->on_actionExit_triggered();
        // Exit has finished by the time the call returns, so window and panels are checked without
        // waiting.
        QVERIFY(!w->window->isVisible());
        QVERIFY(first.isNull());
        QVERIFY(second.isNull());
        // Gone panels end the wait early.
        QVERIFY(elapsed.elapsed() < 3000);
    }

    void startInTraySwitchesTheTrayOn()
    {
        auto w = makeWindow();
        // The tray icon is off by default, so startInTray() is what turns it on.
        QVERIFY(!w->window->trayIcon()->isVisible());
        w->window->startInTray();
        QVERIFY(w->window->trayIcon()->isVisible());
        QVERIFY(!w->window->isVisible());
        // Written at once.
        ClientSettings reread(QDir(m_fixture.appDir()), QDir(w->dir.path()));
        // Read through a second settings object on the same folders, so the value comes from what
        // was stored and not from the window's memory.
        QVERIFY(reread.useTray());
        // Only a double click shows the window.
        w->window->iconActivated(QSystemTrayIcon::Trigger);
        w->window->iconActivated(QSystemTrayIcon::Context);
        QVERIFY(!w->window->isVisible());
        w->window->iconActivated(QSystemTrayIcon::DoubleClick);
        QVERIFY(w->window->isVisible());
    }

    // Compares the two ways to leave a window that uses the tray: closing it and choosing Exit.
    void closingWithUseTrayHides()
    {
        auto w = makeWindow(true);
        QVERIFY(waitReady(*w->window));
        w->window->show();
        QVERIFY(w->window->trayIcon()->isVisible());
        w->window->close();
        QVERIFY(!w->window->isVisible());
        // The geometry is stored on hiding already, so the position is kept even if the program
        // later ends without a normal exit.
        QVERIFY(!w->clientSettings->geometry().isEmpty());
        // Exit skips the tray.
        w->window->show();
        w->window->on_actionExit_triggered();
        QVERIFY(!w->window->isVisible());
        // Hidden and closed look the same through isVisible(), so this flag is what shows that
        // Exit did more than move to the tray.
        QVERIFY(w->window->exitRequested());
    }

    // Discard closes at once, Cancel keeps the window, and Save closes it when the back end has
    // answered.
    void closingQuestion_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("closes");
        QTest::newRow("discard") << int(QMessageBox::Discard) << true;
        QTest::newRow("cancel") << int(QMessageBox::Cancel) << false;
        QTest::newRow("save") << int(QMessageBox::Save) << true;
    }
    void closingQuestion()
    {
        QFETCH(int, answer);
        QFETCH(bool, closes);
        const auto w = windowWithNewFile();
        QVERIFY(w);
        MainWindow& window = *w->window;
        // Save All being enabled means there is unsaved work, which is what makes exit ask.
        QVERIFY(window.findChild<QAction*>(QStringLiteral("actionSave_All"))->isEnabled());

        QString text;
        answerBox(QMessageBox::StandardButton(answer), nullptr, &text);
        // Returns when the box has been answered, so the text can be compared on the next line.
        window.on_actionExit_triggered();
        QCOMPARE(text, QStringLiteral("Save changes before exiting?"));
        if (answer == QMessageBox::Save) {
            // Waits for the save answer, then closes.
            QVERIFY(window.isVisible());
            QVERIFY(window.closeAfterSave());
            // The timer runs while the window waits for the save answer, so it must be active here
            // and stopped once the window is gone.
            QVERIFY(window.saveTimer().isActive());
        }
        // For Cancel both sides are false from the start, so this passes at once; for Save it
        // polls until the answer has closed the window.
        QTRY_COMPARE_WITH_TIMEOUT(!window.isVisible(), closes, 10000);
        QVERIFY(!window.saveTimer().isActive() || !closes);
        // A closed window is not enough: the files must have been saved before it went.
        if (answer == QMessageBox::Save)
            QVERIFY(!window.core().tree().unSaved());
    }

    void secondSaveAnswerClosesToo()
    {
        const auto w = windowWithNewFile();
        QVERIFY(w);
        MainWindow& window = *w->window;

        // First question: Save. A failed answer comes in before the real one and asks again.
        answerBox(QMessageBox::Save);
        // After this the window waits for an answer. No event loop runs before the next steps, so
        // the real answer cannot slip in ahead of the failed one.
        window.on_actionExit_triggered();
        QVERIFY(window.closeAfterSave());
        int boxes = 0;
        // Counts the boxes it answers, to show that the failed save asked the question again. The
        // counter is captured by reference, which holds because the box is answered while this
        // test is still running.
        whenShown<QMessageBox>([&boxes](QMessageBox* box) {
            ++boxes;
            box->button(QMessageBox::Save)->click();
        });
        // Plays a failed save by calling the slot directly. It opens the second box and returns
        // after that is answered, so the count is checked right away.
        window.onSaved(QString(), false);
        QCOMPARE(boxes, 1);
        // The second Save has to start the wait anew. If the failure had cleared the flag for
        // good, the real answer would come in and the window would stay open.
        QVERIFY(window.closeAfterSave());
        QVERIFY(window.saveTimer().isActive());
        // The second Save's answer closes the window.
        QTRY_VERIFY_WITH_TIMEOUT(!window.isVisible(), 10000);
        QVERIFY(!window.closeAfterSave());
        QVERIFY(!window.saveTimer().isActive());
    }

    void resetDockPositionsForgetsTheLayout()
    {
        DiscardQuestions discard;
        auto w = makeWindow();
        MainWindow& window = *w->window;
        // Some stored layout has to exist first, or finding it empty afterwards would prove
        // nothing.
        w->clientSettings->setState(QByteArray("old layout"));
        QString title;
        answerBox(QMessageBox::Ok, &title);
        window.findChild<QAction*>(QStringLiteral("actionReset_docked_window_positions"))->trigger();
        QCOMPARE(title, QStringLiteral("Reset Docked Windows"));
        QVERIFY(window.dockStateReset());
        QVERIFY(w->clientSettings->state().isEmpty());
        window.show();
        // Exit normally stores the dock layout. After a reset it must not, or the positions just
        // forgotten would be back at the next start.
        window.on_actionExit_triggered();
        QVERIFY(w->clientSettings->state().isEmpty());
    }

    void guiFileStartsThePanelOnConnect()
    {
        const QString record = m_main->dir.filePath(QStringLiteral("gui-args.txt"));
        // The script has to be in place before the window is made, because the panel is started
        // without a command as soon as the connection is up.
        QVERIFY(writeArgumentRecorder(record));
        const QString gui = QStringLiteral("/panels/start.qml");
        auto w = makeWindow(false, gui);
        QVERIFY(waitReady(*w->window));
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(record), 10000);
        QFile out(record);
        QVERIFY(out.open(QIODevice::ReadOnly));
        // The plain path has to arrive as a file address, since the panel program takes files and
        // web addresses through the same argument.
        QVERIFY(
            QString::fromLocal8Bit(out.readAll()).contains(QStringLiteral("--gui=file:///panels/start.qml")));
        // A panel started this way enters the recent list just as one opened from the menu does.
        QCOMPARE(w->clientSettings->MVMRU().first(), QUrl::fromLocalFile(gui));
    }
};

// The test class lives in this source file, so its moc output is included below; without it the
// signals and slots would have no code.
QTEST_MAIN(tst_MainWindow)
#include "tst_mainwindow.moc"
