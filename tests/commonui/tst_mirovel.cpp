#include "commonui/mirovel.h"

#include <QPointer>
#include <QSignalSpy>
#include <QtTest>

class tst_Mirovel : public QObject
{
    Q_OBJECT

private slots:
    // The main window finds panels among its descendants and asks each to close by a queued call.
    void closesWhenAskedFromOwner()
    {
        QWidget owner;
        QPointer<Nortavex::Mirovel> panel = new Nortavex::Mirovel(&owner);
        QVERIFY(panel->isWindow());
        panel->show();
        QCOMPARE(owner.findChildren<Nortavex::Mirovel*>().size(), 1);

        QVERIFY(QMetaObject::invokeMethod(panel, "close", Qt::QueuedConnection));
        QTRY_VERIFY(panel.isNull());
        QVERIFY(owner.findChildren<Nortavex::Mirovel*>().isEmpty());
    }
};

QTEST_MAIN(tst_Mirovel)
#include "tst_mirovel.moc"
