/*
 * Checks the meta-objects of five interface classes against fixed lists of signals, properties and
 * slots, without creating any object of those classes. Each test takes a class name and an
 * expected list from its data table, finds the static meta-object by name, builds the actual list
 * from it and compares the two. Both names and order count, so a renamed, added, removed or moved
 * declaration fails its row. Inherited members are left out, which keeps what QObject itself
 * declares out of the lists.
 */
#include "itlfactory.h"
#include "itlitem.h"
#include "itlpage.h"
#include "itlzone.h"
#include "itunelink.h"

#include <QtTest>

// The QML host binds to these names letter for letter, odd spellings included.
class TestInterfaces : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test pairs the slots by name: the one ending in _data fills a table, then its partner
    // runs once for each row.
    void signalNames_data();
    void signalNames();
    void propertyNames_data();
    void propertyNames();
    void slotNames_data();
    void slotNames();
};

namespace
{

// Walks the meta-object from methodOffset(), the index of the first method the class declares
// itself, so base class methods are not listed. Signals, slots and invokables share one index
// range there, hence the filter by type. The signatures are the normalized ones: a const QString&
// parameter shows up as QString, and parameter names do not appear.
QStringList ownMethods(const QMetaObject* meta, QMetaMethod::MethodType type)
{
    QStringList list;
    for (int i = meta->methodOffset(); i < meta->methodCount(); ++i) {
        const QMetaMethod method = meta->method(i);
        if (method.methodType() == type)
            list << QString::fromLatin1(method.methodSignature());
    }
    return list;
}

// Matches the name as moc recorded it, which would include a namespace if the class had one. An
// unknown name gives a null pointer, and the tests use the result unchecked, so a class named in a
// data row must also stand in this list.
const QMetaObject* metaObjectOf(const QString& className)
{
    for (const QMetaObject* meta : { &ITunelink::staticMetaObject, &ITLZone::staticMetaObject,
             &ITLPage::staticMetaObject, &ITLItem::staticMetaObject, &ITLFactory::staticMetaObject }) {
        if (className == QLatin1String(meta->className()))
            return meta;
    }
    return nullptr;
}

} // namespace

void TestInterfaces::signalNames_data()
{
    QTest::addColumn<QString>("className");
    QTest::addColumn<QStringList>("expected");
    // The order is that of the declarations in the class, since moc numbers signals as it meets
    // them. New signals belong at the matching place in the list, not simply at its end.
    QTest::newRow("ITunelink") << QStringLiteral("ITunelink")
                               << QStringList { "isConnectedChanged(bool)", "beforeZonesChanged()",
                                      "zonesChanged()", "albumRootChanged()", "generesRootChanged()",
                                      "artistsRootChanged()", "playingNowChanged()", "playlistsChanged()",
                                      "rootChanged()", "nameChanged()", "pageChanged()",
                                      "defaultImageSizeChanged()", "passwordChanged()",
                                      "zoneCountChanged()" };
    QTest::newRow("ITLZone") << QStringLiteral("ITLZone")
                             << QStringList { "nameChanged(QString)", "mutedChanged(bool)",
                                    "volumeChanged(int)", "isPlayingChanged(bool)",
                                    "currentTrackChanged(QString)", "currentArtistChanged(QString)",
                                    "currentAlbumChanged(QString)", "currentDurationChanged(QTime)",
                                    "currentPositionChanged(QTime)", "currentCoverUrlChanged()" };
    // moc stores type names as they are written, so PITLItem has to be spelled that way in the
    // signal's declaration. Writing out the type behind such a name would change the signature and
    // fail this row.
    QTest::newRow("ITLPage") << QStringLiteral("ITLPage")
                             << QStringList { "itemUpdating(PITLItem,int)", "beforeItemsChanged()",
                                    "itemsChanged()", "countChanged(int)", "requestedCountChanged(int)",
                                    "startIndexChanged(int)", "imageSizeChanged(int)", "nameChanged(QString)",
                                    "coverUrlChanged(QString)", "coverImageSizeChanged(int)" };
    // The lower-case c in subCountchanged carries over to QML, where the handler is called
    // onSubCountchanged.
    QTest::newRow("ITLItem") << QStringLiteral("ITLItem")
                             << QStringList { "nameChanged(QString)", "isFileChanged(bool)",
                                    "coverUrlChanged(QString)", "subCountchanged(int)" };
    QTest::newRow("ITLFactory") << QStringLiteral("ITLFactory")
                                << QStringList { "beforeTunelinksChange()", "tunelinksChanged()" };
}

void TestInterfaces::signalNames()
{
    QFETCH(QString, className);
    const QMetaObject* meta = metaObjectOf(className);
    QFETCH(QStringList, expected);
    QCOMPARE(ownMethods(meta, QMetaMethod::Signal), expected);
}

// An entry reads property:notifySignal, with :w added when the property can be written. For
// example, "volume:volumeChanged:w" is a writable property and "zones:zonesChanged" a read-only
// one.
void TestInterfaces::propertyNames_data()
{
    QTest::addColumn<QString>("className");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("ITunelink") << QStringLiteral("ITunelink")
                               << QStringList { "name:nameChanged", "isConnected:isConnectedChanged",
                                      "zones:zonesChanged", "albumRoot:albumRootChanged",
                                      "genresRoot:generesRootChanged", "artistsRoot:artistsRootChanged",
                                      "playingNow:playingNowChanged", "playlists:playlistsChanged",
                                      "root:rootChanged", "defaultImageSize:defaultImageSizeChanged:w",
                                      "page:pageChanged", "password:passwordChanged:w",
                                      "zoneCount:zoneCountChanged" };
    // currentTrackPercent has no signal of its own but names currentPositionChanged, so QML
    // bindings to the percentage are evaluated again when that signal is emitted.
    QTest::newRow("ITLZone") << QStringLiteral("ITLZone")
                             << QStringList { "name:nameChanged:w", "muted:mutedChanged:w",
                                    "volume:volumeChanged:w", "isPlaying:isPlayingChanged",
                                    "currentTrack:currentTrackChanged", "currentArtist:currentArtistChanged",
                                    "currentAlbum:currentAlbumChanged",
                                    "currentDuration:currentDurationChanged",
                                    "currentPosition:currentPositionChanged",
                                    "currentCoverUrl:currentCoverUrlChanged",
                                    "currentTrackPercent:currentPositionChanged:w" };
    QTest::newRow("ITLPage") << QStringLiteral("ITLPage")
                             << QStringList { "items:itemsChanged", "count:countChanged",
                                    "requestedCount:requestedCountChanged:w",
                                    "startIndex:startIndexChanged:w", "imageSize:imageSizeChanged:w",
                                    "coverImageSize:coverImageSizeChanged:w", "name:nameChanged:w",
                                    "coverUrl:coverUrlChanged" };
    QTest::newRow("ITLItem") << QStringLiteral("ITLItem")
                             << QStringList { "name:nameChanged:w", "isFile:isFileChanged",
                                    "coverUrl:coverUrlChanged", "subCount:subCountchanged" };
    QTest::newRow("ITLFactory") << QStringLiteral("ITLFactory")
                                << QStringList { "tunelinks:tunelinksChanged" };
}

void TestInterfaces::propertyNames()
{
    QFETCH(QString, className);
    const QMetaObject* meta = metaObjectOf(className);
    QFETCH(QStringList, expected);
    QStringList actual;
    // propertyOffset() skips inherited properties such as QObject's objectName.
    for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i) {
        const QMetaProperty property = meta->property(i);
        // name() gives the signal without its parameters. A property with no notify signal would
        // leave nothing after the colon, so losing a NOTIFY clause shows up as a difference.
        QString text = QString::fromLatin1(property.name()) + QLatin1Char(':')
            + QString::fromLatin1(property.notifySignal().name());
        if (property.isWritable())
            text += QStringLiteral(":w");
        actual << text;
    }
    QCOMPARE(actual, expected);
}

// Slots are compared by full signature, which keeps overloads apart: play() and play(ITLItem*) are
// two entries for ITLZone.
void TestInterfaces::slotNames_data()
{
    QTest::addColumn<QString>("className");
    QTest::addColumn<QStringList>("expected");
    // Slots with these names hide QObject::connect and QObject::disconnect within the class, so
    // code there has to qualify the QObject functions to reach them.
    QTest::newRow("ITunelink") << QStringLiteral("ITunelink") << QStringList { "connect()", "disconnect()" };
    QTest::newRow("ITLZone") << QStringLiteral("ITLZone")
                             << QStringList { "play()", "next()", "previous()", "pause()", "stop()",
                                    "play(ITLItem*)", "playAll(ITLPage*)", "add(ITLItem*)",
                                    "addAll(ITLPage*)" };
    QTest::newRow("ITLPage") << QStringLiteral(
        "ITLPage") << QStringList { "loadCover()", "loadItems(ITLItem*)", "loadItemsStart(int)", "back()" };
    QTest::newRow("ITLFactory") << QStringLiteral("ITLFactory") << QStringList { "add(QString)" };
}

void TestInterfaces::slotNames()
{
    QFETCH(QString, className);
    const QMetaObject* meta = metaObjectOf(className);
    QFETCH(QStringList, expected);
    // The filter also drops methods marked Q_INVOKABLE, so one of those would not appear in this
    // list.
    QCOMPARE(ownMethods(meta, QMetaMethod::Slot), expected);
}

QTEST_GUILESS_MAIN(TestInterfaces)
#include "tst_interfaces.moc"
