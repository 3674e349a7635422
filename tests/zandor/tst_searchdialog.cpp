// Node search: what each option and kind box finds, the result table and its sorting, and the
// double-click that asks to select a node; also against a tree fetched from a real back end.

#include "frontendfixture.h"
#include "searchdialog.h"
#include "searchmodel.h"

#include "shared/nodes.h"

#include <QCheckBox>
#include <QHeaderView>
#include <QIcon>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QtTest>

using namespace Nortavex;

namespace
{

// The two file ids tell apart nodes that share a number, since the House and Garden files count
// their nodes separately. Tests compare them with the file id sent by a double-click.
const QString houseId = QStringLiteral("{6a1d3c52-94b0-4f7e-8e2a-1c5b7d9f0e31}");
const QString gardenId = QStringLiteral("{0b7e4f19-2c3d-4a8b-9f60-d5e1a2c3b4f7}");

// Node ids of the sample tree.
enum Ids : quint64 {
    // Numbers repeat across files: HouseFile and GardenFile are both 1, LightsGroup and Sprinkler
    // are both 2. A node is identified only by file id and number together.
    HouseFile = 1,
    LightsGroup = 2,
    LampOn = 3,
    MyLamp = 4,
    Remote = 5,
    Macro = 6,
    MacroEvent = 7,
    Check = 8,
    GardenFile = 1,
    Sprinkler = 2
};

// Hands back the base pointer. Callers that need a subclass use staticCast, which checks nothing
// at run time, so the kind passed here and the cast class must agree.
BaseNodePtr make(int kind, quint64 id, const QString& name, const QString& comment = QString())
{
    BaseNodePtr node = BaseNode::create(kind);
    node->setId(id);
    node->setName(name);
    node->setComment(comment);
    return node;
}

// House/Lights/{Lamp On, My Lamp}, House/Evening/{Remote, Key, Check}; Garden/Sprinkler.
void fillTree(ZDLTree& tree)
{
    auto house = make(BaseNode::FileNodeType, HouseFile, QStringLiteral("House")).staticCast<FileNode>();
    house->setFileId(houseId);
    // The caption lacks the word "lamp", but the comment has it in lower case, so a search for
    // "lamp" reaches this group through its comment alone.
    BaseNodePtr lights = make(BaseNode::GroupNodeType, LightsGroup, QStringLiteral("Lights"),
        QStringLiteral("all the lamps of the house"));
    BaseNode::addChild(house, lights);

    auto lampOn
        = make(BaseNode::CommandNodeType, LampOn, QStringLiteral("Lamp On")).staticCast<CommandNode>();
    // The searchable 1234 of the sample tree: the rows for "23" and "1234" expect this command and
    // no other node.
    lampOn->action()->setiValue3(QStringLiteral("1234"));
    // Lower-case "lamp" here and capital "Lamp" in the caption let this node match either spelling
    // when case counts.
    lampOn->setComment(QStringLiteral("switches the lamp"));
    BaseNode::addChild(lights, lampOn);

    auto myLamp
        = make(BaseNode::CommandNodeType, MyLamp, QStringLiteral("My Lamp")).staticCast<CommandNode>();
    myLamp->action()->setbValue2(QStringLiteral("dimmer"));
    // This number and the file GUID below are decoys: both contain 1234, yet searches for it must
    // not list My Lamp.
    myLamp->action()->setlValue1(1234);
    myLamp->action()->setFileGUID1(QStringLiteral("{guid-1234}"));
    BaseNode::addChild(lights, myLamp);

    auto remote = make(BaseNode::EventNodeType, Remote, QStringLiteral("Remote")).staticCast<EventNode>();
    remote->setEventString(QStringLiteral("POWER_TOGGLE"));
    // Another decoy: the device number equals the 1234 of Lamp On, and the search is expected to
    // pass it over.
    remote->setDevice(1234);
    remote->setKeyMod(EventNode::Repeat);

    BaseNodePtr macro = make(BaseNode::MacroCommandNodeType, Macro, QStringLiteral("Evening"));
    // The order of the addChild calls, not of creation, sets the walk order that the tests expect.
    // Remote is made before the macro but is listed after it.
    BaseNode::addChild(house, macro);
    BaseNode::addChild(macro, remote);
    BaseNode::addChild(macro, make(BaseNode::MacroEventNodeType, MacroEvent, QStringLiteral("Key")));
    auto check
        = make(BaseNode::ConditionalNodeType, Check, QStringLiteral("Check")).staticCast<ConditionalNode>();
    // The word "dark" stands in this setting and not in the caption, so finding Check by it proves
    // that a condition's settings are searched.
    check->action()->setsValue3(QStringLiteral("is it dark"));
    BaseNode::addChild(macro, check);
    tree.addFile(house);

    auto garden = make(BaseNode::FileNodeType, GardenFile, QStringLiteral("Garden")).staticCast<FileNode>();
    garden->setFileId(gardenId);
    auto sprinkler
        = make(BaseNode::CommandNodeType, Sprinkler, QStringLiteral("Sprinkler")).staticCast<CommandNode>();
    // All capitals, so this matches "lamp" when case is ignored and neither "lamp" nor "Lamp" when
    // it counts.
    sprinkler->action()->setsValue1(QStringLiteral("water the LAMP post"));
    BaseNode::addChild(garden, sprinkler);
    tree.addFile(garden);
}

// Finds a widget by object name and type among all descendants of the dialog. findChild gives null
// when nothing fits, and callers dereference the result at once, so the names used in this file
// must stay equal to the dialog's object names.
template <typename T> T* child(QWidget* dialog, const QString& name)
{
    return dialog->findChild<T*>(name);
}

// The options of one search; kinds as a set of kind numbers.
struct Options {
    // Must stay the first member: one test builds Options from a text alone and leaves the other
    // members at their defaults.
    QString text;
    bool captions = true;
    bool content = true;
    bool comments = true;
    bool caseSensitive = false;
    bool regExp = false;
    // Each number is a place in kindBoxes counted from one, and the default ticks all seven, as a
    // new dialog does.
    QList<int> kinds { 1, 2, 3, 4, 5, 6, 7 };
};

// The order carries meaning: kind k belongs to the box at index k - 1, so kind 3 is
// commandNodeBox. Reordering the names would tick the wrong boxes in setOptions.
const char* const kindBoxes[] = { "fileNodeBox", "groupNodeBox", "commandNodeBox", "eventNodeBox",
    "macroNodeBox", "macroEventNodeBox", "conditionalNodeBox" };

// Writes every option, ticked or not, so nothing set earlier in the dialog lingers. It does not
// start a search; callers click searchButton afterwards.
void setOptions(SearchDialog& dialog, const Options& options)
{
    child<QLineEdit>(&dialog, QStringLiteral("searchEdit"))->setText(options.text);
    child<QCheckBox>(&dialog, QStringLiteral("searchInCaptions"))->setChecked(options.captions);
    child<QCheckBox>(&dialog, QStringLiteral("searchInNodeContent"))->setChecked(options.content);
    child<QCheckBox>(&dialog, QStringLiteral("searchInComments"))->setChecked(options.comments);
    child<QCheckBox>(&dialog, QStringLiteral("caseSensitive"))->setChecked(options.caseSensitive);
    child<QCheckBox>(&dialog, QStringLiteral("useRegularExpressions"))->setChecked(options.regExp);
    for (int kind = 1; kind <= 7; ++kind)
        child<QCheckBox>(&dialog, QLatin1String(kindBoxes[kind - 1]))
            ->setChecked(options.kinds.contains(kind));
}

// The listed path names, in row order.
QStringList listed(SearchDialog& dialog)
{
    // Reads the model attached to the view, so the names come in the order shown after any
    // sorting. Column 1 holds the path and column 0 the icon.
    QAbstractItemModel* model = child<QTableView>(&dialog, QStringLiteral("tableView"))->model();
    QStringList names;
    for (int row = 0; row < model->rowCount(); ++row)
        names.append(model->index(row, 1).data().toString());
    return names;
}

} // namespace

// The test data table stores Options by meta-type, which addColumn and QFETCH look up. The macro
// has to stand at global scope and before their first use.
Q_DECLARE_METATYPE(Options)

class tst_SearchDialog : public QObject
{
    Q_OBJECT

private slots:
    void defaults()
    {
        // An empty tree is enough, as only the state before a search is checked. It is declared
        // before the dialog, which holds a pointer to it, so it is destroyed after the dialog.
        ZDLTree tree;
        SearchDialog dialog(&tree, nullptr);
        for (const char* name : { "searchInCaptions", "searchInNodeContent", "searchInComments" })
            QVERIFY(child<QCheckBox>(&dialog, QLatin1String(name))->isChecked());
        QVERIFY(!child<QCheckBox>(&dialog, QStringLiteral("caseSensitive"))->isChecked());
        QVERIFY(!child<QCheckBox>(&dialog, QStringLiteral("useRegularExpressions"))->isChecked());
        for (const char* name : kindBoxes)
            QVERIFY(child<QCheckBox>(&dialog, QLatin1String(name))->isChecked());
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Search"));
        // Being the default button is what lets Return in the search field start a search.
        QVERIFY(child<QPushButton>(&dialog, QStringLiteral("searchButton"))->isDefault());
        auto* view = child<QTableView>(&dialog, QStringLiteral("tableView"));
        QVERIFY(view->isSortingEnabled());
        QCOMPARE(view->model()->columnCount(), 2);
        QCOMPARE(view->model()->headerData(1, Qt::Horizontal).toString(), QStringLiteral("Name"));
        // The icon column has a heading cell with empty text, while the row headers below supply
        // no value at all.
        QCOMPARE(view->model()->headerData(0, Qt::Horizontal).toString(), QString());
        QVERIFY(!view->model()->headerData(0, Qt::Vertical).isValid());
    }

    void search_data()
    {
        QTest::addColumn<Options>("options");
        QTest::addColumn<QStringList>("found");

        // Walk order is depth first: a node, then its children in the order they were added, and
        // the House file before Garden.
        const QStringList everything { "House", "House/Lights", "House/Lights/Lamp On",
            "House/Lights/My Lamp", "House/Evening", "House/Evening/Remote", "House/Evening/Key",
            "House/Evening/Check", "Garden", "Garden/Sprinkler" };
        // Each row stores a copy of o, so changing o afterwards leaves earlier rows alone.
        // Assigning Options() starts a new group from the defaults; without it, settings carry
        // over to the next row.
        Options o;
        QTest::newRow("empty text lists every node in walk order") << o << everything;

        o = Options();
        o.text = QStringLiteral("lamp");
        // Each hit comes from a different place: Lights by its comment, the two lamps by their
        // captions, Sprinkler by "LAMP" in a setting.
        QTest::newRow("substring without case") << o
                                                << QStringList { "House/Lights", "House/Lights/Lamp On",
                                                       "House/Lights/My Lamp", "Garden/Sprinkler" };
        // With case, both remaining hits come from comments. My Lamp has only a capital L, and
        // Sprinkler has only capitals.
        o.caseSensitive = true;
        QTest::newRow("substring with case") << o << QStringList { "House/Lights", "House/Lights/Lamp On" };
        // Now the captions match, and Lights drops out because its comment is in lower case.
        o.text = QStringLiteral("Lamp");
        QTest::newRow("capital with case")
            << o << QStringList { "House/Lights/Lamp On", "House/Lights/My Lamp" };

        o = Options();
        // The anchor applies to the node's own caption, not to the listed path, which begins with
        // "House". "My Lamp" and the comments have the word further in, so they do not match.
        o.text = QStringLiteral("^lamp");
        o.regExp = true;
        QTest::newRow("anchored expression without case") << o << QStringList { "House/Lights/Lamp On" };
        o.caseSensitive = true;
        QTest::newRow("anchored expression with case") << o << QStringList();
        o.caseSensitive = false;
        // An unclosed group is not a valid pattern. The result must be an empty list, unlike an
        // empty pattern, which matches every node.
        o.text = QStringLiteral("(");
        QTest::newRow("invalid expression finds nothing") << o << QStringList();
        o.text = QString();
        QTest::newRow("empty expression lists every node") << o << everything;
        // Both anchors together show that the event string is matched as a whole: POWER_TOGGLE
        // begins with "power_t" and ends in "E" when case is ignored.
        o.text = QStringLiteral("^power_t.*E$");
        QTest::newRow("expression on the event string") << o << QStringList { "House/Evening/Remote" };

        o = Options();
        // A part of the number suffices: "23" lies inside the "1234" of Lamp On. No caption or
        // comment has digits, so the next row finds nothing once content is off.
        o.text = QStringLiteral("23");
        QTest::newRow("number setting through content")
            << o << QStringList { "House/Lights/Lamp On" }; // not the node-id or file-id fields of My Lamp
        o.content = false;
        QTest::newRow("number setting without content") << o << QStringList();

        o = Options();
        o.text = QStringLiteral("dimmer");
        QTest::newRow("flag setting") << o << QStringList { "House/Lights/My Lamp" };
        o.text = QStringLiteral("dark");
        QTest::newRow("condition settings") << o << QStringList { "House/Evening/Check" };
        // Leaves out 7, the conditional kind. Check is the only node with "dark", so the list
        // becomes empty.
        o.kinds = { 1, 2, 3, 4, 5, 6 };
        QTest::newRow("condition kind unticked") << o << QStringList();

        o = Options();
        o.text = QStringLiteral("toggle");
        QTest::newRow("event string through content") << o << QStringList { "House/Evening/Remote" };
        // With captions and comments off, only settings can match, so Remote would appear here if
        // its device number were searched.
        o.text = QStringLiteral("1234");
        o.captions = false;
        o.comments = false;
        QTest::newRow("event device is not searched") << o << QStringList { "House/Lights/Lamp On" };

        // The empty text matches wherever there is something to search. The files, the group, the
        // macro and the macro event drop out, leaving five of the ten nodes.
        o = Options();
        o.captions = false;
        o.comments = false;
        QTest::newRow("content only skips kinds without content")
            << o
            << QStringList { "House/Lights/Lamp On", "House/Lights/My Lamp", "House/Evening/Remote",
                   "House/Evening/Check", "Garden/Sprinkler" };

        // My Lamp has no comment and Sprinkler's "LAMP" is a setting, so both vanish from the
        // earlier result.
        o = Options();
        o.text = QStringLiteral("lamp");
        o.captions = false;
        o.content = false;
        QTest::newRow("comments only") << o << QStringList { "House/Lights", "House/Lights/Lamp On" };
        o.comments = false;
        QTest::newRow("nothing to search in") << o << QStringList();

        o = Options();
        o.text = QStringLiteral("lamp");
        // Unticking a kind hides those nodes but not what lies below them: the lamps are found
        // although the file and group above them are unticked.
        o.kinds = { 3 };
        QTest::newRow("commands only")
            << o << QStringList { "House/Lights/Lamp On", "House/Lights/My Lamp", "Garden/Sprinkler" };
        o.kinds = {};
        QTest::newRow("no kind") << o << QStringList();
        o.kinds = { 1, 5, 6 };
        o.text = QString();
        QTest::newRow("files, macros and macro events")
            << o << QStringList { "House", "House/Evening", "House/Evening/Key", "Garden" };
    }

    void search()
    {
        QFETCH(Options, options);
        QFETCH(QStringList, found);
        ZDLTree tree;
        fillTree(tree);
        SearchDialog dialog(&tree, nullptr);
        setOptions(dialog, options);
        child<QPushButton>(&dialog, QStringLiteral("searchButton"))->click();
        QCOMPARE(listed(dialog), found);
        // A second search replaces the results.
        child<QPushButton>(&dialog, QStringLiteral("searchButton"))->click();
        QCOMPARE(listed(dialog), found);
    }

    void enterInTheSearchFieldSearches()
    {
        ZDLTree tree;
        fillTree(tree);
        SearchDialog dialog(&tree, nullptr);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        auto* edit = child<QLineEdit>(&dialog, QStringLiteral("searchEdit"));
        edit->setFocus();
        // Typed in lower case, this matches the caption "Sprinkler", since a new dialog ignores
        // case.
        QTest::keyClicks(edit, QStringLiteral("sprink"));
        QTest::keyClick(edit, Qt::Key_Return);
        QCOMPARE(listed(dialog), QStringList { QStringLiteral("Garden/Sprinkler") });
        // Return must start the search without also closing the dialog.
        QVERIFY(dialog.isVisible());
    }

    void resultRowsCarryKindAndReference()
    {
        ZDLTree tree;
        fillTree(tree);
        SearchDialog dialog(&tree, nullptr);
        child<QPushButton>(&dialog, QStringLiteral("searchButton"))->click();
        auto* view = child<QTableView>(&dialog, QStringLiteral("tableView"));
        QAbstractItemModel* model = view->model();
        // Records each signal with its arguments: the file id at position 0 and the node number at
        // position 1.
        QSignalSpy doubleClicked(&dialog, &SearchDialog::nodeDoubleClicked);
        for (int row = 0; row < model->rowCount(); ++row) {
            QVERIFY(!model->index(row, 1).data(Qt::DecorationRole).isValid());
            QVERIFY(!model->index(row, 0).data(Qt::DisplayRole).isValid());
            QVERIFY(model->index(row, 0).data(Qt::DecorationRole).canConvert<QIcon>());
            QVERIFY(model->index(row, 0).data(Qt::DecorationRole).isValid());
            // Calling the slot directly needs no visible window and covers every row.
            dialog.on_tableView_doubleClicked(model->index(row, 1));
        }
        // Eight nodes in House and two in Garden. With rows counted from zero in walk order, row 2
        // is Lamp On and row 9 is Sprinkler.
        QCOMPARE(doubleClicked.count(), 10);
        QCOMPARE(doubleClicked.at(2).at(0).toString(), houseId);
        // QCOMPARE needs the same type on both sides, hence the explicit conversion of the enum
        // value.
        QCOMPARE(doubleClicked.at(2).at(1).value<qulonglong>(), qulonglong(LampOn));
        QCOMPARE(doubleClicked.at(9).at(0).toString(), gardenId);
        QCOMPARE(doubleClicked.at(9).at(1).value<qulonglong>(), qulonglong(Sprinkler));
        // An invalid index must send nothing, so the count stays at 10.
        dialog.on_tableView_doubleClicked(QModelIndex());
        QCOMPARE(doubleClicked.count(), 10);

        // The double-click of the view reaches the same slot.
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        // Row 5 is Remote in walk order. It has to be scrolled into view first, because the mouse
        // events below are aimed at the cell's place in the viewport.
        view->scrollTo(model->index(5, 1));
        const QRect cell = view->visualRect(model->index(5, 1));
        // The single click comes first so that the view has a pressed cell to match the
        // double-click against. It must not send the signal itself: the count rises by exactly
        // one, to 11.
        QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
        QTest::mouseDClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
        QCOMPARE(doubleClicked.count(), 11);
        QCOMPARE(doubleClicked.last().at(1).value<qulonglong>(), qulonglong(Remote));
    }

    // Header clicks sort by kind or name and reverse; a new search lists in walk order again.
    void sorting()
    {
        ZDLTree tree;
        fillTree(tree);
        SearchDialog dialog(&tree, nullptr);
        child<QPushButton>(&dialog, QStringLiteral("searchButton"))->click();
        const QStringList walkOrder = listed(dialog);
        QStringList byName = walkOrder;
        // QString's plain comparison goes by character code, and a path sorts before its own
        // extensions: Garden, Garden/Sprinkler, House, then House/Evening. The model has to order
        // names the same way.
        std::sort(byName.begin(), byName.end());
        auto* view = child<QTableView>(&dialog, QStringLiteral("tableView"));

        view->sortByColumn(1, Qt::AscendingOrder);
        QCOMPARE(listed(dialog), byName);
        view->sortByColumn(1, Qt::DescendingOrder);
        // An exact reversal is a fair expectation because no two paths in the sample tree are
        // equal.
        QStringList reversed = byName;
        std::reverse(reversed.begin(), reversed.end());
        QCOMPARE(listed(dialog), reversed);

        view->sortByColumn(0, Qt::AscendingOrder);
        QAbstractItemModel* model = view->model();
        QList<int> kinds;
        QSignalSpy doubleClicked(&dialog, &SearchDialog::nodeDoubleClicked);
        // Column 0 offers just an icon, so the kinds are read back indirectly: each row is
        // double-clicked, and the reference it sends is looked up in the tree.
        for (int row = 0; row < model->rowCount(); ++row)
            dialog.on_tableView_doubleClicked(model->index(row, 0));
        for (const QList<QVariant>& args : qAsConst(doubleClicked))
            kinds.append(tree.find(args.at(0).toString(), args.at(1).value<qulonglong>())->nodeType());
        // Two files, one group, three commands, then one node of each remaining kind. Only the
        // kinds are compared, so the order among equal kinds is left open.
        QCOMPARE(kinds, (QList<int> { 1, 1, 2, 3, 3, 3, 4, 5, 6, 7 }));

        child<QPushButton>(&dialog, QStringLiteral("searchButton"))->click();
        QCOMPARE(listed(dialog), walkOrder);
    }

    void model()
    {
        SearchModel model;
        QCOMPARE(model.rowCount(), 0);
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        // The arguments are node number, file id, path and kind, as the later checks show: this
        // row gives back 5 as its node number, and the 9 of the next row is the unknown kind.
        model.addResult(5, QStringLiteral("{a}"), QStringLiteral("b/a"), 4);
        model.addResult(6, QStringLiteral("{a}"), QStringLiteral("B"), 9);
        QCOMPARE(inserted.count(), 2);
        // Arguments 1 and 2 of rowsInserted are the first and last new row. Both are 1, so the
        // second result was appended as a single row.
        QCOMPARE(inserted.at(1).at(1).toInt(), 1);
        QCOMPARE(inserted.at(1).at(2).toInt(), 1);
        QCOMPARE(model.rowCount(model.index(0, 0)), 2);
        QVERIFY(!model.index(1, 0).data(Qt::DecorationRole).isValid()); // no icon for an unknown kind
        model.sort(1, Qt::AscendingOrder);
        QCOMPARE(model.index(0, 1).data().toString(), QStringLiteral("B")); // capitals first
        // There is no column 5 in this model, and asking to sort by it must leave the rows as they
        // are.
        model.sort(5, Qt::AscendingOrder);
        QCOMPARE(model.index(0, 1).data().toString(), QStringLiteral("B"));

        QString fileId = QStringLiteral("untouched");
        quint64 id = 99;
        QVERIFY(!model.getNodeReference(QModelIndex(), fileId, id));
        // After sorting, "b/a" has moved from row 0 to row 1, and its file id and node number must
        // have moved with it.
        QVERIFY(model.getNodeReference(model.index(1, 0), fileId, id));
        QCOMPARE(fileId, QStringLiteral("{a}"));
        QCOMPARE(id, quint64(5));
        // Kept across clear() on purpose: it still names row 0 when the model has no rows, so
        // lookups must check the row against the current count.
        const QModelIndex stale = model.index(0, 1);
        model.clear();
        QCOMPARE(model.rowCount(), 0);
        // The successful lookup above overwrote the marker. Setting it again lets the last check
        // show that a failed lookup does not write to fileId.
        fileId = QStringLiteral("untouched");
        QVERIFY(!model.getNodeReference(stale, fileId, id)); // a row beyond the end
        QVERIFY(!model.data(stale).isValid());
        QCOMPARE(fileId, QStringLiteral("untouched"));
    }

    // The tree of a front end, fetched from the back end: every node reaches the search, and a
    // result stays listed after its node is gone.
    void searchesTheFrontEndTree()
    {
        FrontEndFixture fixture;
        QVERIFY(fixture.start());
        {
            // The inner block destroys the client and the dialog before the fixture is stopped.
            auto client = fixture.makeClient();
            QVERIFY(fixture.connectClient(*client));
            FrontEndCore& core = *client->core;
            ZDLTree source;
            fillTree(source);
            // Each spy in this test is created before its request is sent, so the answer cannot
            // slip by unrecorded.
            QSignalSpy listedIds(&core.zdlChannel(), &ZDLCommunications::list);
            // Only House is sent to the back end, so Garden plays no part in this test.
            QVERIFY(core.zdlChannel().loadRequest(source.file(houseId), 1000));
            QVERIFY(listedIds.wait(5000));
            QSignalSpy got(&core.zdlChannel(), &ZDLCommunications::get);
            QVERIFY(core.zdlChannel().getRequest(houseId, 1000));
            QVERIFY(got.wait(5000));
            const BaseNodePtr root = got.last().at(1).value<BaseNodePtr>();
            // Guards the static cast in the next line, which does not check the type itself.
            QVERIFY(root && root->nodeType() == BaseNode::FileNodeType);
            QVERIFY(core.tree().addFile(root.staticCast<FileNode>()));

            SearchDialog dialog(&core.tree(), nullptr);
            // Sets the text and leaves the rest at the defaults. The same single hit as in the
            // local tree shows that the setting survived the trip through the back end.
            setOptions(dialog, Options { QStringLiteral("1234") });
            child<QPushButton>(&dialog, QStringLiteral("searchButton"))->click();
            QCOMPARE(listed(dialog), QStringList { QStringLiteral("House/Lights/Lamp On") });

            // The result rows hold their own path and reference, so removing the file from the
            // tree does not empty the list.
            QVERIFY(core.tree().removeFile(houseId));
            QCOMPARE(listed(dialog), QStringList { QStringLiteral("House/Lights/Lamp On") });
            QSignalSpy doubleClicked(&dialog, &SearchDialog::nodeDoubleClicked);
            // The reference is still sent although its node has left the tree, so a receiver of
            // nodeDoubleClicked must expect ids that can no longer be found.
            dialog.on_tableView_doubleClicked(
                child<QTableView>(&dialog, QStringLiteral("tableView"))->model()->index(0, 1));
            QCOMPARE(doubleClicked.count(), 1);
            QCOMPARE(doubleClicked.first().at(0).toString(), houseId);

            QSignalSpy unloaded(&core.zdlChannel(), &ZDLCommunications::unload);
            // Takes House out of the back end again, and the wait lets the answer arrive while the
            // client still exists.
            QVERIFY(core.zdlChannel().unloadRequest(houseId, 1000));
            QVERIFY(unloaded.wait(5000));
        }
        fixture.stop();
    }

    void closeDeletesWhenAsked()
    {
        ZDLTree tree;
        // Created with new because closing deletes it; a dialog on the stack would be destroyed
        // twice. QPointer turns null when the object goes, which is what the test watches.
        QPointer<SearchDialog> dialog = new SearchDialog(&tree, nullptr);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->show();
        child<QPushButton>(dialog, QStringLiteral("cancelButton"))->click();
        // Deletion on close is deferred to the event loop, so the check is retried while events
        // are processed.
        QTRY_VERIFY(dialog.isNull());
    }
};

QTEST_MAIN(tst_SearchDialog)
#include "tst_searchdialog.moc"
