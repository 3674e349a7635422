#include "ptypeer.h"

#include <QFile>
#include <QFileInfo>
#include <QSerialPort>
#include <QSignalSpy>
#include <QTest>

#include <fcntl.h>
#include <unistd.h>

// The serial peer fixture must pass bytes unchanged both ways, including the values a tty
// would otherwise translate (CR, LF, XON/XOFF, 0x00, 0xFF).
class tst_PtyPeer : public QObject
{
    Q_OBJECT
private slots:
    void rawBothWays()
    {
        PtyPeer peer;
        QVERIFY(peer.isOpen());
        QSerialPort port(peer.slaveName());
        QVERIFY(port.open(QIODevice::ReadWrite));
        const QByteArray bytes("\x00\x01\r\n\x11\x13\x7f\xff", 8);
        port.write(bytes);
        QCOMPARE(peer.take(bytes.size()), bytes);
        QVERIFY(peer.write(bytes));
        QByteArray got;
        QTRY_VERIFY((got += port.readAll()).size() >= bytes.size());
        QCOMPARE(got, bytes);
    }

    // Code that outlives its peer and opens the name again must find nothing, even once the
    // terminal's number belongs to another peer: it would read that peer's device otherwise.
    void nameGoesWithThePeer()
    {
        QString name;
        QString device;
        {
            PtyPeer gone;
            QVERIFY(gone.isOpen());
            name = gone.slaveName();
            device = gone.devicePath();
            QVERIFY(name != device);
            QCOMPARE(QFileInfo(name).symLinkTarget(), device);
        }
        PtyPeer next;
        QVERIFY(next.isOpen());
        QVERIFY(next.slaveName() != name);
        QSerialPort late(name);
        QVERIFY(!late.open(QIODevice::ReadWrite));
        QCOMPARE(late.error(), QSerialPort::DeviceNotFoundError);
    }

    // Another reader of the terminal is named, with its descriptor; the peer's own is not.
    void holdersNameOtherReaders()
    {
        PtyPeer peer;
        QVERIFY(peer.isOpen());
        QCOMPARE(peer.holders(), QStringList());
        const int fd = ::open(QFile::encodeName(peer.devicePath()).constData(), O_RDWR | O_NOCTTY);
        QVERIFY(fd >= 0);
        const QStringList held = peer.holders();
        ::close(fd);
        QCOMPARE(held.size(), 1);
        QVERIFY2(
            held.first().endsWith(QStringLiteral(", this test fd %1").arg(fd)), qPrintable(held.first()));
        QCOMPARE(peer.holders(), QStringList());
    }
};

QTEST_GUILESS_MAIN(tst_PtyPeer)
#include "tst_ptypeer.moc"
