// One Add, one node: every Add command run once the way a user runs it (menu, tool bar, context
// menu, palette) against a back end whose answers come late, from each of two front ends.

#include "clientsettings.h"
#include "frontendcore.h"
#include "frontendfixture.h"
#include "mainwindow.h"
#include "zdltreeview.h"

#include "shared/engine.h"
#include "shared/nodes.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QMenuBar>
#include <QTcpServer>
#include <QTcpSocket>
#include <QToolBar>
#include <QTreeView>
#include <QtTest>
#include <memory>

using namespace Nortavex;

namespace
{

// Sits between the front ends and the back end on 127.0.0.1. While it holds, what the back end
// sends waits here: a back end that has done the work but answers late.
class LateRelay
{
public:
    explicit LateRelay(quint16 backendPort)
        : m_backendPort(backendPort)
    {
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] { accept(); });
        m_server.listen(QHostAddress::LocalHost, 0);
    }
    ~LateRelay()
    {
        for (Pipe* pipe : qAsConst(m_pipes)) {
            pipe->backend->disconnect();
            pipe->client->disconnect();
            delete pipe->backend;
            delete pipe->client;
            delete pipe;
        }
    }

    quint16 port() const { return m_server.serverPort(); }
    bool holding() const { return m_holding; }
    void hold() { m_holding = true; }
    void release()
    {
        m_holding = false;
        for (Pipe* pipe : qAsConst(m_pipes)) {
            pipe->client->write(pipe->held);
            pipe->held.clear();
        }
    }

private:
    struct Pipe {
        QTcpSocket* client = nullptr;
        QTcpSocket* backend = nullptr;
        QByteArray held;
    };

    void accept()
    {
        while (QTcpSocket* client = m_server.nextPendingConnection()) {
            auto* pipe = new Pipe;
            pipe->client = client;
            client->setParent(nullptr);
            pipe->backend = new QTcpSocket;
            m_pipes.append(pipe);
            QObject::connect(client, &QTcpSocket::readyRead, client,
                [pipe] { pipe->backend->write(pipe->client->readAll()); });
            QObject::connect(pipe->backend, &QTcpSocket::readyRead, pipe->backend, [this, pipe] {
                const QByteArray bytes = pipe->backend->readAll();
                if (m_holding)
                    pipe->held += bytes;
                else
                    pipe->client->write(bytes);
            });
            QObject::connect(
                client, &QTcpSocket::disconnected, pipe->backend, &QTcpSocket::disconnectFromHost);
            QObject::connect(
                pipe->backend, &QTcpSocket::disconnected, client, &QTcpSocket::disconnectFromHost);
            pipe->backend->connectToHost(QHostAddress::LocalHost, m_backendPort);
        }
    }

    QTcpServer m_server;
    quint16 m_backendPort;
    bool m_holding = false;
    QList<Pipe*> m_pipes;
};

struct Window {
    QTemporaryDir dir;
    std::unique_ptr<ClientSettings> clientSettings;
    std::unique_ptr<MainWindow> window;
};

// The menu of the menu bar that holds the action.
QMenu* menuHolding(MainWindow& window, QAction* action)
{
    const QList<QAction*> menus = window.menuBar()->actions();
    for (QAction* entry : menus) {
        if (entry->menu() && entry->menu()->actions().contains(action))
            return entry->menu();
    }
    return nullptr;
}

// Clicks the action's entry in whichever popup menu is open once the event loop runs.
void clickInNextPopup(QAction* action, bool* clicked)
{
    QTimer::singleShot(0, [action, clicked] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu)
            return;
        if (menu->actions().contains(action) && action->isVisible() && action->isEnabled()) {
            QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
            *clicked = true;
        }
        if (menu->isVisible())
            menu->close();
    });
}

} // namespace

class tst_AddCommands : public QObject
{
    Q_OBJECT

    FrontEndFixture m_fixture;
    std::unique_ptr<LateRelay> m_relay;
    std::unique_ptr<Window> m_windows[2];
    QString m_fileId;
    quint64 m_groupId = 0;
    quint64 m_macroId = 0;

    std::unique_ptr<Window> makeWindow()
    {
        auto w = std::make_unique<Window>();
        w->clientSettings = std::make_unique<ClientSettings>(QDir(m_fixture.appDir()), QDir(w->dir.path()));
        w->window = std::make_unique<MainWindow>(*w->clientSettings, m_fixture.appDir(), w->dir.path(),
            nullptr, QStringLiteral("testhost"), QStringLiteral("tester"),
            QStringList { QStringLiteral("127.0.0.1") }, FrontEndFixture::password(), m_relay->port(), false,
            QString(), true);
        w->window->show();
        return w;
    }

    static bool waitReady(MainWindow& window)
    {
        QSignalSpy connected(&window.core().connection(), &ZandorConnection::connectedToServer);
        if (!connected.wait(10000))
            return false;
        return QTest::qWaitFor([&window]() { return window.actionsModel().rowCount() > 0; }, 10000);
    }

    ZDLTree& backendTree() { return m_fixture.backend().engine()->tree(); }

    // The node a row adds into, in one tree: the invisible root for a file, else the fixture's
    // group or macro.
    BaseNodePtr parentIn(ZDLTree& tree, const QString& where)
    {
        if (where == QLatin1String("root"))
            return tree.root();
        return tree.find(m_fileId, where == QLatin1String("macro") ? m_macroId : m_groupId);
    }

    void selectRow(MainWindow& window, BaseNodePtr node)
    {
        auto* view = window.findChild<ZDLTreeView*>(QStringLiteral("zdlTree"));
        const QModelIndex index = window.treeModel().indexForNode(node);
        QVERIFY(index.isValid());
        // Opened down to the row, as the user opens the folders above it.
        for (QModelIndex above = index.parent(); above.isValid(); above = above.parent())
            view->expand(above);
        view->scrollTo(index);
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(index).center());
        QCOMPARE(view->currentIndex(), index);
    }

    // Runs the command once, the way the row says.
    void trigger(MainWindow& window, const QString& how, const QString& actionName, BaseNodePtr parent)
    {
        auto* action = window.findChild<QAction*>(actionName);
        if (how == QLatin1String("menu")) {
            QMenu* menu = menuHolding(window, action);
            QVERIFY(menu);
            QMenuBar* bar = window.menuBar();
            QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(menu->menuAction()).center());
            QTRY_COMPARE(QApplication::activePopupWidget(), static_cast<QWidget*>(menu));
            QVERIFY(action->isEnabled());
            QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
            QVERIFY(!menu->isVisible());
        } else if (how == QLatin1String("toolbar")) {
            QWidget* button
                = window.findChild<QToolBar*>(QStringLiteral("mainToolBar"))->widgetForAction(action);
            QVERIFY(button);
            QVERIFY(button->isEnabled());
            QTest::mouseClick(button, Qt::LeftButton);
        } else if (how == QLatin1String("context")) {
            auto* view = window.findChild<ZDLTreeView*>(QStringLiteral("zdlTree"));
            const QPoint at = view->visualRect(window.treeModel().indexForNode(parent)).center();
            bool clicked = false;
            clickInNextPopup(action, &clicked);
            QContextMenuEvent event(QContextMenuEvent::Mouse, at, view->viewport()->mapToGlobal(at));
            QApplication::sendEvent(view->viewport(), &event);
            QVERIFY(clicked);
        } else if (how == QLatin1String("palette")) {
            auto* palette = window.findChild<QTreeView*>(QStringLiteral("actionTree"));
            palette->expandAll();
            const QModelIndex folder = window.actionsModel().index(0, 0);
            const QModelIndex entry = window.actionsModel().index(0, 0, folder);
            QCOMPARE(entry.data().toString(), QStringLiteral("Command"));
            // As a mouse does it: a click, then the second press that makes it a double-click.
            const QPoint at = palette->visualRect(entry).center();
            QTest::mouseClick(palette->viewport(), Qt::LeftButton, {}, at);
            QTest::mouseDClick(palette->viewport(), Qt::LeftButton, {}, at);
            QTest::mouseRelease(palette->viewport(), Qt::LeftButton, {}, at);
        } else {
            QFAIL("unknown way to trigger");
        }
    }

    static int countIn(BaseNodePtr parent) { return parent ? parent->childCount() : -1; }

private slots:
    void initTestCase()
    {
        QVERIFY(m_fixture.start());
        m_relay = std::make_unique<LateRelay>(m_fixture.port());
        for (auto& w : m_windows) {
            w = makeWindow();
            QVERIFY(waitReady(*w->window));
        }
        // A file with a group and a macro in it, made by the first window.
        MainWindow& first = *m_windows[0]->window;
        first.findChild<QAction*>(QStringLiteral("actionNew"))->trigger();
        QTRY_COMPARE_WITH_TIMEOUT(backendTree().files().size(), 1, 10000);
        m_fileId = backendTree().files().first()->fileId();
        m_groupId = backendTree().files().first()->childNodes().first()->id();
        QTRY_VERIFY_WITH_TIMEOUT(parentIn(first.core().tree(), QStringLiteral("group")), 10000);
        first.findChild<ZDLTreeView*>(QStringLiteral("zdlTree"))
            ->setCurrentIndex(
                first.treeModel().indexForNode(parentIn(first.core().tree(), QStringLiteral("group"))));
        first.findChild<QAction*>(QStringLiteral("actionAdd_Macro"))->trigger();
        const BaseNodePtr group = parentIn(backendTree(), QStringLiteral("group"));
        QTRY_COMPARE_WITH_TIMEOUT(group->childCount(), 1, 10000);
        m_macroId = group->childNodes().first()->id();
        for (auto& w : m_windows)
            QTRY_VERIFY_WITH_TIMEOUT(parentIn(w->window->core().tree(), QStringLiteral("macro")), 10000);
    }

    void cleanupTestCase()
    {
        for (auto& w : m_windows)
            w.reset();
        m_relay.reset();
        m_fixture.stop();
    }

    void oneClickAddsOneNode_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("actionName");
        QTest::addColumn<QString>("where");
        QTest::addColumn<int>("kind");
        const struct {
            const char* name;
            const char* action;
            const char* where;
            int kind;
        } commands[] = {
            { "group", "actionAdd_Group", "group", BaseNode::GroupNodeType },
            { "macro", "actionAdd_Macro", "group", BaseNode::MacroCommandNodeType },
            { "event", "actionAdd_Event", "macro", BaseNode::EventNodeType },
            { "macro event", "actionAdd_Macro_Event", "macro", BaseNode::MacroEventNodeType },
        };
        for (const auto& command : commands) {
            for (const char* how : { "menu", "toolbar", "context" })
                QTest::addRow("%s from the %s", command.name, how)
                    << QString::fromLatin1(how) << QString::fromLatin1(command.action)
                    << QString::fromLatin1(command.where) << command.kind;
        }
        for (const char* how : { "menu", "toolbar" })
            QTest::addRow("file from the %s", how) << QString::fromLatin1(how) << QStringLiteral("actionNew")
                                                   << QStringLiteral("root") << int(BaseNode::FileNodeType);
        QTest::newRow("command from the palette")
            << QStringLiteral("palette") << QString() << QStringLiteral("group")
            << int(BaseNode::CommandNodeType);
    }

    void oneClickAddsOneNode()
    {
        QFETCH(QString, how);
        QFETCH(QString, actionName);
        QFETCH(QString, where);
        QFETCH(int, kind);
        for (int acting = 0; acting < 2; ++acting) {
            MainWindow& window = *m_windows[acting]->window;
            MainWindow& other = *m_windows[1 - acting]->window;
            const BaseNodePtr inBackEnd = parentIn(backendTree(), where);
            const BaseNodePtr inWindow = parentIn(window.core().tree(), where);
            const BaseNodePtr inOther = parentIn(other.core().tree(), where);
            const int before = countIn(inBackEnd);
            QCOMPARE(countIn(inWindow), before);
            QCOMPARE(countIn(inOther), before);
            if (where != QLatin1String("root"))
                selectRow(window, inWindow);

            // The back end answers well after the request's one-second time-out.
            m_relay->hold();
            QTimer::singleShot(1200, [this] { m_relay->release(); });
            trigger(window, how, actionName, inWindow);
            QTRY_COMPARE_WITH_TIMEOUT(countIn(inBackEnd), before + 1, 10000);
            if (m_relay->holding())
                QCOMPARE(countIn(inWindow), before); // nothing shows before the answer
            QTRY_VERIFY_WITH_TIMEOUT(!m_relay->holding(), 10000);

            // A list request answered after everything sent before it: no later second request.
            QSignalSpy listed(&window.core().zdlChannel(), &ZDLCommunications::list);
            QVERIFY(window.core().zdlChannel().listRequest());
            QVERIFY(listed.wait(10000));
            QTRY_COMPARE_WITH_TIMEOUT(countIn(inWindow), before + 1, 10000);
            QTRY_COMPARE_WITH_TIMEOUT(countIn(inOther), before + 1, 10000);
            QCOMPARE(countIn(inBackEnd), before + 1);
            const BaseNodePtr added = where == QLatin1String("root")
                ? BaseNodePtr(backendTree().files().last())
                : inBackEnd->childNodes().last();
            QCOMPARE(added->nodeType(), kind);

            // The acting window shows what it added: the rows above opened, the new row in view
            // (a new file opened as well, so that its first group shows).
            const BaseNodePtr own = where == QLatin1String("root")
                ? BaseNodePtr(window.core().tree().files().last())
                : inWindow->childNodes().last();
            auto* view = window.findChild<ZDLTreeView*>(QStringLiteral("zdlTree"));
            const QModelIndex row = window.treeModel().indexForNode(own);
            QVERIFY(row.isValid());
            QVERIFY(view->viewport()->rect().intersects(view->visualRect(row)));
            if (where == QLatin1String("root"))
                QVERIFY(view->isExpanded(row));
        }
    }
};

QTEST_MAIN(tst_AddCommands)
#include "tst_addcommands.moc"
