// A new user's first start with the real core actions plug-in: the back end enables what it
// loaded, the palettes fill, and a script action made with the window's own commands runs.

#include "clientsettings.h"
#include "frontendcore.h"
#include "frontendfixture.h"
#include "loggermodel.h"
#include "logobject.h"
#include "mainwindow.h"
#include "zdltreeview.h"

#include "shared/engine.h"
#include "shared/nodes.h"
#include "shared/pluginmanager.h"

#include <QAbstractItemModel>
#include <QAction>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QToolBar>
#include <QTreeView>
#include <QtTest>
#include <memory>

using namespace Nortavex;

namespace
{

constexpr quint64 actionsDeviceId = 4; // the core actions plug-in's device

QString actionsPlugin()
{
    return QStringLiteral(ZANDOR_PLUGIN_DIR "/libzandoractions.so");
}

// Every entry of a palette as "folder/name", folders left out.
QStringList palettePaths(const QAbstractItemModel& model, const QModelIndex& parent = QModelIndex(),
    const QString& prefix = QString())
{
    QStringList paths;
    for (int row = 0; row < model.rowCount(parent); ++row) {
        const QModelIndex index = model.index(row, 0, parent);
        const QString path = prefix + index.data().toString();
        if (model.rowCount(index) > 0)
            paths += palettePaths(model, index, path + QLatin1Char('/'));
        else
            paths << path;
    }
    return paths;
}

// As a mouse does it: a click, then the second press that makes it a double-click.
void doubleClick(QWidget* widget, const QPoint& at)
{
    QTest::mouseClick(widget, Qt::LeftButton, {}, at);
    QTest::mouseDClick(widget, Qt::LeftButton, {}, at);
    QTest::mouseRelease(widget, Qt::LeftButton, {}, at);
}

struct Window {
    QTemporaryDir dir;
    std::unique_ptr<ClientSettings> clientSettings;
    std::unique_ptr<MainWindow> window;

    explicit Window(FrontEndFixture& fixture)
    {
        clientSettings = std::make_unique<ClientSettings>(QDir(fixture.appDir()), QDir(dir.path()));
        window = std::make_unique<MainWindow>(*clientSettings, fixture.appDir(), dir.path(), nullptr,
            QStringLiteral("testhost"), QStringLiteral("tester"), QStringList { QStringLiteral("127.0.0.1") },
            FrontEndFixture::password(), fixture.port(), false, QString(), true);
    }
    MainWindow& win() { return *window; }
    template <typename T> T* child(const char* name) { return window->findChild<T*>(QLatin1String(name)); }

    // Connected and the plug-ins loaded (the first settings answer loads them).
    bool ready()
    {
        QSignalSpy connected(&window->core().connection(), &ZandorConnection::connectedToServer);
        if (!connected.wait(10000))
            return false;
        return QTest::qWaitFor(
            [this]() { return !window->core().pluginManager().devices().isEmpty(); }, 10000);
    }

    // A tool-bar button clicked as a user clicks it.
    void clickToolBar(const char* actionName)
    {
        QWidget* button = child<QToolBar>("mainToolBar")->widgetForAction(child<QAction>(actionName));
        QVERIFY(button);
        QTest::mouseClick(button, Qt::LeftButton);
    }

    void selectRow(BaseNodePtr node)
    {
        auto* view = child<ZDLTreeView>("zdlTree");
        const QModelIndex index = window->treeModel().indexForNode(node);
        // Opened down to the row, as the user opens the folders above it.
        for (QModelIndex above = index.parent(); above.isValid(); above = above.parent())
            view->expand(above);
        view->scrollTo(index);
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(index).center());
        QCOMPARE(view->currentIndex(), index);
    }

    BaseNodePtr lastChildOf(BaseNodePtr parent, int count)
    {
        if (!QTest::qWaitFor([&]() { return parent->childCount() == count; }, 10000))
            return BaseNodePtr();
        return parent->childNodes().last();
    }
};

} // namespace

class tst_FirstStart : public QObject
{
    Q_OBJECT

private slots:
    void newInstallationEnablesTheCoreActions()
    {
        FrontEndFixture fixture;
        QVERIFY(fixture.start({ actionsPlugin() }, false, {}));
        // Stored by the back end at once, before any front end asked.
        QCOMPARE(fixture.backendSettings().enabledDevices(), QList<quint64> { actionsDeviceId });
        {
            Settings onDisk(
                fixture.appDir(), fixture.dataDir(), QStringLiteral("h"), QStringLiteral("u"), true);
            QCOMPARE(onDisk.enabledDevices(), QList<quint64> { actionsDeviceId });
        }

        QStringList expected;
        const ZandorActionList actions = fixture.backend().engine()->pluginManager()->actions();
        for (const QSharedPointer<IZandorAction>& action : actions) {
            int kind = 0;
            const QString path = action->name(&kind);
            if (kind == BaseNode::CommandNodeType)
                expected << path;
        }
        QVERIFY(expected.contains(QStringLiteral("Scripting")));
        QVERIFY(expected.contains(QStringLiteral("Zandor/Goto")));

        {
            Window w(fixture);
            w.win().show();
            QVERIFY(w.ready());
            QTRY_COMPARE_WITH_TIMEOUT(palettePaths(w.win().actionsModel()).size(), expected.size(), 10000);
            QStringList shown = palettePaths(w.win().actionsModel());
            shown.sort();
            expected.sort();
            QCOMPARE(shown, expected);
            // The window's mirror holds the back end's set.
            QCOMPARE(w.win().settings().enabledDevices(), QList<quint64> { actionsDeviceId });
        }
        fixture.stop();
    }

    // A set the user chose is kept, even an empty one: the palettes stay empty.
    void storedEmptySetListsNothing()
    {
        FrontEndFixture fixture;
        QVERIFY(fixture.start({ actionsPlugin() }, true, {}));
        QVERIFY(!fixture.backend().engine()->pluginManager()->device(actionsDeviceId, true));
        {
            Window w(fixture);
            w.win().show();
            QVERIFY(w.ready());
            // The plug-ins were loaded on the settings answer; nothing of them started.
            QVERIFY(!w.win().core().pluginManager().device(actionsDeviceId, true));
            QCOMPARE(w.win().actionsModel().rowCount(), 0);
            QCOMPARE(w.win().conditionalsModel().rowCount(), 0);
        }
        QVERIFY(fixture.backendSettings().hasEnabledDevices());
        QVERIFY(fixture.backendSettings().enabledDevices().isEmpty());
        fixture.stop();
    }

    // New file, a macro with an event, a script action beside the event, F5 on it: the log shows
    // the node that ran and the Lua console what it printed.
    void userFlowRunsAScript()
    {
        FrontEndFixture fixture;
        QVERIFY(fixture.start({ actionsPlugin() }, false, {}));
        {
            Window w(fixture);
            w.win().show();
            QVERIFY(w.ready());
            ZDLTree& tree = w.win().core().tree();

            w.clickToolBar("actionNew");
            QTRY_COMPARE_WITH_TIMEOUT(tree.files().size(), 1, 10000);
            const FileNodePtr file = tree.files().first();
            QCOMPARE(file->childCount(), 1);
            const BaseNodePtr group = file->childNodes().first();

            w.selectRow(group);
            w.clickToolBar("actionAdd_Macro");
            const BaseNodePtr macro = w.lastChildOf(group, 1);
            QVERIFY(macro);
            QCOMPARE(macro->nodeType(), int(BaseNode::MacroCommandNodeType));
            w.selectRow(macro);
            w.clickToolBar("actionAdd_Event");
            const BaseNodePtr event = w.lastChildOf(macro, 1);
            QVERIFY(event);
            QCOMPARE(event->nodeType(), int(BaseNode::EventNodeType));

            // The palette's "Scripting" entry, double-clicked with the event selected: an event
            // holds no commands, so the action goes after it in the macro.
            w.selectRow(event);
            auto* palette = w.child<QTreeView>("actionTree");
            const QModelIndexList found = w.win().actionsModel().match(
                w.win().actionsModel().index(0, 0), Qt::DisplayRole, QStringLiteral("Scripting"));
            QCOMPARE(found.size(), 1);
            doubleClick(palette->viewport(), palette->visualRect(found.first()).center());
            const BaseNodePtr script = w.lastChildOf(macro, 2);
            QVERIFY(script);
            QCOMPARE(script->nodeType(), int(BaseNode::CommandNodeType));

            // The new action opens in the editor; type the script and apply it.
            QTRY_VERIFY_WITH_TIMEOUT(w.child<QPlainTextEdit>("luaTextEdit"), 10000);
            auto* editor = w.child<QPlainTextEdit>("luaTextEdit");
            editor->setFocus();
            QTest::keyClicks(editor, QStringLiteral("print(\"hello\")"));
            QTest::keyClick(editor, Qt::Key_Return);
            QTest::keyClicks(editor, QStringLiteral("return true"));
            QTest::mouseClick(w.child<QPushButton>("applyActionButton"), Qt::LeftButton);
            const BaseNodePtr stored = fixture.backend().engine()->tree().find(file->fileId(), script->id());
            QVERIFY(stored);
            QTRY_COMPARE_WITH_TIMEOUT(stored.staticCast<CommandNode>()->action()->sValue1(),
                QStringLiteral("print(\"hello\")\nreturn true"), 10000);

            // Run from the tree with F5.
            w.win().activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(&w.win()));
            w.selectRow(script);
            QVERIFY(w.child<QAction>("actionRun")->isEnabled());
            QTest::keyClick(w.child<ZDLTreeView>("zdlTree"), Qt::Key_F5);

            auto* console = w.child<QTableView>("luaConsoleView");
            QTRY_VERIFY_WITH_TIMEOUT(!console->model()
                                          ->match(console->model()->index(0, 1), Qt::DisplayRole,
                                              QStringLiteral("hello"), 1, Qt::MatchContains)
                                          .isEmpty(),
                10000);
            auto* log = qobject_cast<LoggerModel*>(w.child<QTableView>("logView")->model());
            QVERIFY(log);
            QTRY_VERIFY_WITH_TIMEOUT(
                [&]() {
                    for (int row = 0; row < log->rowCount(); ++row) {
                        const LogObject* entry = log->row(log->index(row, 0));
                        if (entry && entry->rowKind() == LogObject::NodeRow
                            && entry->fileId() == file->fileId() && entry->nodeId() == script->id())
                            return true;
                    }
                    return false;
                }(),
                10000);
        }
        fixture.stop();
    }
};

QTEST_MAIN(tst_FirstStart)
#include "tst_firststart.moc"
