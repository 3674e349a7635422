/*
 * Checks ClassicTunelinkPage against a scripted peer: a call on the page has to put an exact
 * request line on the wire, and the answer sent back has to turn into items, counts, names and
 * signals. The tests reach the page through a ServerFixture in m_f, which init builds and connects
 * and cleanup deletes, so one test's paths and queues do not reach the next. Request lines queue
 * up at the peer and takeLine removes them in order, so a test takes a request's line before it
 * can check a later one.
 */
#include "recordwriter.h"
#include "serverfixture.h"

using TunelinkTest::RecordWriter;

namespace
{

// A GAC+ answer with named items, starting at start, out of total.
QByteArray answer(int total, int start, const QStringList& names, bool withImage = false)
{
    // The two flags after the image count announce a sub count and no extras. The items must then
    // be written in the matching order: file flag, Name, Artist, the image if there is one, sub
    // count. A value left out would shift everything read after it.
    RecordWriter w = TunelinkTest::gacHeader(withImage ? 1 : 0, true, false, total,
        { QStringLiteral("Name"), QStringLiteral("Artist") }, start, names.size());
    for (const QString& name : names) {
        // The name decides the kind of item: one ending in .mp3 becomes a file, another one a
        // container.
        w.boolean(name.endsWith(QStringLiteral(".mp3"))).utf8(name).utf8(QStringLiteral("someone"));
        if (withImage)
            w.image(TunelinkTest::encodedImage(Qt::green));
        // The length of the name serves as sub count, which gives a test a value it can predict:
        // Jazz gets 4 and a.mp3 gets 5.
        w.int32(name.size());
    }
    return "GAC+ INIT\n" + w.bytes();
}

} // namespace

class TestClassicTunelinkPage : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void openRootNamesCollection();
    void containerUnderRoot();
    void rootNames_data();
    void rootNames();
    void filesAndForeignItemsLoadNothing();
    void wholeListReplacesItems();
    void pagedLoadingQueues();
    void pagedEqualCountEmitsNoChange();
    void wholeListAlwaysStartsAtFirst();
    void backNeedsTwoLevels();
    void imageSizeParameter();
    void pageCover();
    void setterSignals();
    void droppedRequestClearsBusy();
    void lostConnectionClearsBusy();

private:
    // The cast is unchecked, so it relies on the server handing out a ClassicTunelinkPage.
    ClassicTunelinkPage* page() const { return static_cast<ClassicTunelinkPage*>(m_f->server.page()); }
    bool waitForResult();
    ServerFixture* m_f = nullptr;
};

void TestClassicTunelinkPage::init()
{
    m_f = new ServerFixture;
    QVERIFY(m_f->open());
    // These lines supply the names of three roots, and rootNames expects the same words in its
    // requests. Playing Now and Playlists get no line here and still have to come out with a name.
    QVERIFY(m_f->script("MVPI Ready 2.5.0.0\nV MP.AlbumsRoot Albums\nV MP.GenresRoot Genres\n"
                        "V MP.ArtistsRoot Artists\n"));
}

void TestClassicTunelinkPage::cleanup()
{
    delete m_f;
}

bool TestClassicTunelinkPage::waitForResult()
{
    // Callers send the answer before this spy exists. That works as long as the client first
    // handles the bytes when wait() runs the event loop; an event loop run between send and this
    // call could make the spy miss the signal.
    QSignalSpy results(m_f->server.client(), &Nortavex::TunelinkClient::gacItem);
    return results.wait(5000);
}

void TestClassicTunelinkPage::openRootNamesCollection()
{
    page()->loadItems(m_f->server.root());
    QCOMPARE(m_f->peer.takeLine(), QByteArray("GAC+ \"\" \"\" \"ItemImageSize=N\"\n"));
    QCOMPARE(page()->name(), QStringLiteral("Collection"));
}

void TestClassicTunelinkPage::containerUnderRoot()
{
    page()->loadItems(m_f->server.root());
    // The line is taken just to empty the queue, so that the next takeLine sees the request for
    // Jazz.
    m_f->peer.takeLine();
    m_f->peer.send(answer(2, 0, { QStringLiteral("Jazz"), QStringLiteral("a.mp3") }));
    QVERIFY(waitForResult());
    QCOMPARE(page()->count(), 2);
    auto* jazz = qobject_cast<ClassicTunelinkItem*>(page()->items().at(0));
    QVERIFY(jazz);
    QCOMPARE(jazz->name(), QStringLiteral("Jazz"));
    QCOMPARE(jazz->subCount(), 4);
    QVERIFY(!jazz->isFile());
    QVERIFY(qobject_cast<ClassicTunelinkItem*>(page()->items().at(1))->isFile());

    page()->loadItems(jazz);
    QCOMPARE(m_f->peer.takeLine(), QByteArray("GAC+ \"Jazz\" \"\" \"ItemImageSize=N\"\n"));
    QCOMPARE(page()->name(), QStringLiteral("Jazz"));
    m_f->peer.send(answer(1, 0, { QStringLiteral("Blue") }));
    QVERIFY(waitForResult());
    auto* blue = qobject_cast<ClassicTunelinkItem*>(page()->items().at(0));
    // An item's path is that of the container it was listed in. The root adds an empty first part,
    // so inside Jazz it is \Jazz, and the page's own cover request below uses the same path.
    QCOMPARE(blue->path(), QStringLiteral("\\Jazz"));
    QCOMPARE(page()->currentScheme(), QStringLiteral("Jazz"));
    page()->loadCover();
    QCOMPARE(m_f->peer.takeLine(), QByteArray("GAI \"pageCover\" \"\\Jazz\"\n"));
}

void TestClassicTunelinkPage::rootNames_data()
{
    QTest::addColumn<int>("root");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("line");
    QTest::newRow("albums") << 0 << QStringLiteral("Albums")
                            << QByteArray("GAC+ \"Albums\" \"\" \"ItemImageSize=N\"\n");
    QTest::newRow("genres") << 1 << QStringLiteral("Genres")
                            << QByteArray("GAC+ \"Genres\" \"\" \"ItemImageSize=N\"\n");
    QTest::newRow("artists") << 2 << QStringLiteral("Artists")
                             << QByteArray("GAC+ \"Artists\" \"\" \"ItemImageSize=N\"\n");
    QTest::newRow("playing now") << 3 << QStringLiteral("Playing Now")
                                 << QByteArray("GAC+ \"Playing Now\" \"\" \"ItemImageSize=N\"\n");
    QTest::newRow("playlists") << 4 << QStringLiteral("Playlists")
                               << QByteArray("GAC+ \"Playlists\" \"\" \"ItemImageSize=N\"\n");
}

void TestClassicTunelinkPage::rootNames()
{
    QFETCH(int, root);
    QFETCH(QString, name);
    QFETCH(QByteArray, line);
    // The order has to match the root column of the data table, which indexes this array: 0 is the
    // album root and 4 the playlists.
    ITLItem* roots[] = { m_f->server.albumRoot(), m_f->server.genresRoot(), m_f->server.artistsRoot(),
        m_f->server.playingNow(), m_f->server.playlists() };
    // A root restarts the path, wherever the page was.
    page()->loadItems(m_f->server.root());
    m_f->peer.takeLine();
    page()->loadItems(roots[root]);
    QCOMPARE(m_f->peer.takeLine(), line);
    QCOMPARE(page()->name(), name);
    // One entry proves the restart: had the root been appended to the path, the collection loaded
    // before it would still be in the list.
    QCOMPARE(page()->history(), QStringList { roots[root]->name() });
}

void TestClassicTunelinkPage::filesAndForeignItemsLoadNothing()
{
    ClassicTunelinkItem file;
    file.setName(QStringLiteral("a.mp3"));
    file.setIsFile(true);
    // A start other than 0 is set first, so the check below can tell that loading a file resets it
    // even though no request goes out.
    page()->setStartIndex(5);
    page()->loadItems(&file);
    QCOMPARE(page()->startIndex(), 0);
    // A plain ITLItem that is no ClassicTunelinkItem, so the page cannot get a path out of it.
    struct Foreign : ITLItem {
        QString coverUrl() const override { return QString(); }
        int subCount() const override { return 0; }
    } foreign;
    page()->loadItems(&foreign);
    // Play acts as a marker. Lines arrive in order, so if X PLAY is the first one taken, neither
    // loadItems call above sent anything.
    m_f->server.client()->play();
    QCOMPARE(m_f->peer.takeLine(), QByteArray("X PLAY\n"));
}

void TestClassicTunelinkPage::wholeListReplacesItems()
{
    page()->loadItems(m_f->server.root());
    m_f->peer.takeLine();
    m_f->peer.send(answer(2, 0, { QStringLiteral("A"), QStringLiteral("B") }));
    QVERIFY(waitForResult());
    // The QPointer turns null when the item is destroyed, which lets the last check see that
    // replaced items are freed and not just dropped from the list.
    QPointer<QObject> oldItem = page()->items().at(0);
    QSignalSpy before(page(), &ITLPage::beforeItemsChanged);
    QSignalSpy changed(page(), &ITLPage::itemsChanged);
    page()->loadItems(nullptr);
    m_f->peer.takeLine();
    m_f->peer.send(answer(3, 0, { QStringLiteral("C"), QStringLiteral("D"), QStringLiteral("E") }));
    QVERIFY(waitForResult());
    QCOMPARE(before.count(), 1);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(page()->items().size(), 3);
    QCOMPARE(page()->count(), 3);
    // Retried, because the old items may be deleted on a later pass of the event loop, after the
    // signals have gone out.
    QTRY_VERIFY(!oldItem);
}

void TestClassicTunelinkPage::pagedLoadingQueues()
{
    page()->setPageMode(ITLPage::Paged);
    page()->setRequestedCount(50);
    page()->loadItems(m_f->server.root());
    QCOMPARE(m_f->peer.takeLine(), QByteArray("GAC+ \"\" \"\" \"ItemMax=50,ItemImageSize=N\"\n"));
    // The first request is still unanswered, so these starts have to wait. Of the three, a single
    // request for 50 may follow: the second 50 is a duplicate, and 0 is covered by the answer
    // under way.
    page()->loadItemsStart(50);
    page()->loadItemsStart(50);
    page()->loadItemsStart(0);

    QSignalSpy updating(page(), &ITLPage::itemUpdating);
    QSignalSpy changed(page(), &ITLPage::itemsChanged);
    QStringList names;
    for (int i = 0; i < 50; ++i)
        names << QStringLiteral("i%1").arg(i);
    m_f->peer.send(answer(120, 0, names));
    QVERIFY(waitForResult());
    // The count goes to the total of 120, not to the 50 items received, and that gives one
    // itemsChanged. The items themselves are announced one by one through itemUpdating, with the
    // item first and its index second.
    QCOMPARE(changed.count(), 1);
    QCOMPARE(page()->count(), 120);
    QCOMPARE(updating.count(), 50);
    QCOMPARE(updating.at(49).at(1).toInt(), 49);
    QCOMPARE(updating.at(49).at(0).value<PITLItem>()->name(), QStringLiteral("i49"));
    // The queued start goes out once, start 0 being loaded already.
    QCOMPARE(
        m_f->peer.takeLine(), QByteArray("GAC+ \"\" \"\" \"ItemMax=50,ItemStart=50,ItemImageSize=N\"\n"));
    m_f->peer.send(answer(120, 50, { QStringLiteral("j") }));
    QVERIFY(waitForResult());
    // The second answer is added to the first 50 items instead of replacing them, so the single
    // item j makes 51 and takes index 50 from the answer's start.
    QCOMPARE(page()->items().size(), 51);
    QCOMPARE(qobject_cast<ClassicTunelinkItem*>(page()->items().last())->index(), 50);
    QCOMPARE(page()->startIndex(), 50);
    m_f->server.client()->play();
    QCOMPARE(m_f->peer.takeLine(), QByteArray("X PLAY\n"));
}

void TestClassicTunelinkPage::pagedEqualCountEmitsNoChange()
{
    page()->setPageMode(ITLPage::Paged);
    // The count already equals the total of the coming answer, so the list keeps its size: the
    // items are announced as updated, without the signals for a changed list.
    page()->setCount(2);
    page()->loadItems(m_f->server.root());
    m_f->peer.takeLine();
    QSignalSpy before(page(), &ITLPage::beforeItemsChanged);
    QSignalSpy changed(page(), &ITLPage::itemsChanged);
    QSignalSpy updating(page(), &ITLPage::itemUpdating);
    m_f->peer.send(answer(2, 0, { QStringLiteral("A"), QStringLiteral("B") }));
    QVERIFY(waitForResult());
    QCOMPARE(before.count(), 0);
    QCOMPARE(changed.count(), 0);
    QCOMPARE(updating.count(), 2);
}

void TestClassicTunelinkPage::wholeListAlwaysStartsAtFirst()
{
    // The page is not switched to Paged here. ItemMax is still sent, but the start of 50 is
    // dropped from both the request and startIndex.
    page()->setRequestedCount(50);
    page()->loadItemsStart(50);
    QCOMPARE(m_f->peer.takeLine(), QByteArray("GAC+ \"\" \"\" \"ItemMax=50,ItemImageSize=N\"\n"));
    QCOMPARE(page()->startIndex(), 0);
}

void TestClassicTunelinkPage::backNeedsTwoLevels()
{
    QVERIFY(!page()->back());
    page()->loadItems(m_f->server.root());
    m_f->peer.takeLine();
    // The collection is the sole level now, so there is nothing to return to. With Jazz added
    // below, back drops it and requests the collection again.
    QVERIFY(!page()->back());
    ClassicTunelinkItem jazz;
    jazz.setName(QStringLiteral("Jazz"));
    page()->loadItems(&jazz);
    QCOMPARE(m_f->peer.takeLine(), QByteArray("GAC+ \"Jazz\" \"\" \"ItemImageSize=N\"\n"));
    QVERIFY(page()->back());
    QCOMPARE(m_f->peer.takeLine(), QByteArray("GAC+ \"\" \"\" \"ItemImageSize=N\"\n"));
    QCOMPARE(page()->name(), QStringLiteral("Collection"));
}

void TestClassicTunelinkPage::imageSizeParameter()
{
    QSignalSpy changed(page(), &ITLPage::imageSizeChanged);
    // Both calls together may give one signal and must end at 4, which the request then spells as
    // X. Elsewhere in these tests the size is left alone and goes out as N.
    page()->setImageSize(7);
    page()->setImageSize(4);
    QCOMPARE(page()->imageSize(), 4);
    QCOMPARE(changed.count(), 1);
    page()->loadItems(m_f->server.root());
    QCOMPARE(m_f->peer.takeLine(), QByteArray("GAC+ \"\" \"\" \"ItemImageSize=X\"\n"));
}

void TestClassicTunelinkPage::pageCover()
{
    page()->loadItems(m_f->server.root());
    m_f->peer.takeLine();
    m_f->peer.send(answer(1, 0, { QStringLiteral("A") }, true));
    QVERIFY(waitForResult());
    auto* item = qobject_cast<ClassicTunelinkItem*>(page()->items().at(0));
    QVERIFY(item->coverUrl().startsWith(QStringLiteral("image://classictunelink/")));
    QImage picture;
    QVERIFY(page()->findImage(item->coverId(), &picture));
    QCOMPARE(picture.pixelColor(0, 0), QColor(Qt::green));

    QSignalSpy cover(page(), &ITLPage::coverUrlChanged);
    const QByteArray jpeg = TunelinkTest::encodedImage(Qt::white, "JPG", 5);
    // The line states the size of the picture in bytes, and the raw JPEG follows its newline. The
    // size has to be exact, since binary data has no end mark of its own.
    QVERIFY(m_f->script("VI MP.pageCover.AlbumCover jpg " + QByteArray::number(jpeg.size()) + "\n" + jpeg));
    QCOMPARE(cover.count(), 1);
    QVERIFY(page()->coverUrl().startsWith(QStringLiteral("image://classictunelink/")));
    QCOMPARE(cover.at(0).at(0).toString(), page()->coverUrl());
    QVERIFY(page()->findImage(page()->coverId(), &picture));
    // JPEG is lossy, so the check is on the 5 by 5 size and not on an exact colour.
    QCOMPARE(picture.size(), QSize(5, 5));
    page()->setCoverImage(QImage());
    QVERIFY(page()->coverUrl().isEmpty());
    QCOMPARE(cover.count(), 2);
}

void TestClassicTunelinkPage::setterSignals()
{
    QSignalSpy count(page(), &ITLPage::countChanged);
    QSignalSpy requested(page(), &ITLPage::requestedCountChanged);
    QSignalSpy start(page(), &ITLPage::startIndexChanged);
    QSignalSpy coverSize(page(), &ITLPage::coverImageSizeChanged);
    QSignalSpy name(page(), &ITLPage::nameChanged);
    // The second pass sets the same values again and must stay silent. For the cover size this
    // means comparing after the clamp: -3 is stored as 0, and a plain comparison of -3 with 0
    // would signal twice.
    for (int i = 0; i < 2; ++i) {
        page()->setCount(3);
        page()->setRequestedCount(4);
        page()->setStartIndex(5);
        page()->setCoverImageSize(-3);
        page()->setName(QStringLiteral("n"));
    }
    QCOMPARE(page()->coverImageSize(), 0);
    for (QSignalSpy* spy : { &count, &requested, &start, &coverSize, &name })
        QCOMPARE(spy->count(), 1);
    // Not a property: QML cannot see the page mode.
    QCOMPARE(page()->metaObject()->indexOfProperty("pageMode"), -1);
}

void TestClassicTunelinkPage::droppedRequestClearsBusy()
{
    // Paged mode puts the start into the request. Without it the lines for 10 and 20 would look
    // the same, and the test could not tell which one was sent.
    page()->setPageMode(ITLPage::Paged);
    m_f->server.disconnect();
    QCOMPARE(m_f->peer.takeLine(), QByteArray("close\n"));
    QTRY_VERIFY(!m_f->server.isConnected());
    page()->loadItemsStart(10);
    // Not left busy: the next request is tried at once, not queued.
    QVERIFY(m_f->open());
    page()->loadItemsStart(20);
    QCOMPARE(m_f->peer.takeLine(), QByteArray("GAC+ \"\" \"\" \"ItemStart=20,ItemImageSize=N\"\n"));
}

void TestClassicTunelinkPage::lostConnectionClearsBusy()
{
    page()->setPageMode(ITLPage::Paged);
    page()->loadItems(m_f->server.root());
    m_f->peer.takeLine();
    QSignalSpy lost(&m_f->server, &ITunelink::isConnectedChanged);
    m_f->peer.closeConnection();
    QVERIFY(lost.wait());
    // The test never calls open() again: the server connects anew by itself, and the two lines it
    // sends while doing so are taken off before the page's request is checked.
    QVERIFY(m_f->peer.waitForConnection());
    m_f->peer.takeLine();
    m_f->peer.takeLine();
    QTRY_VERIFY(m_f->server.isConnected());
    page()->loadItemsStart(30);
    QCOMPARE(m_f->peer.takeLine(), QByteArray("GAC+ \"\" \"\" \"ItemStart=30,ItemImageSize=N\"\n"));
}

// Runs on a QCoreApplication without a display; QImage, unlike QPixmap, works without a GUI
// application.
QTEST_GUILESS_MAIN(TestClassicTunelinkPage)
#include "tst_classictunelinkpage.moc"
