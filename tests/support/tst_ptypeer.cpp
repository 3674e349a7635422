#include "ptypeer.h"

#include <QSerialPort>
#include <QSignalSpy>
#include <QTest>

// The serial peer fixture must pass bytes unchanged both ways, including the values a tty
// would otherwise translate (CR, LF, XON/XOFF, 0x00, 0xFF).
class tst_PtyPeer : public QObject {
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
};

QTEST_GUILESS_MAIN(tst_PtyPeer)
#include "tst_ptypeer.moc"
