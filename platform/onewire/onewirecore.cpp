// Serial link layer, error record, CRC accumulators, ROM id text, adapter registry with its
// advisory locks, and the dispatchers that route a handle to its adapter's build.

#include "ds2480.h"
#include "ds2490.h"
#include "onewire/onewire.h"
#include "onewire/usblink.h"
#include "onewirelogging.h"
#include "shared/singleshot.h"

#include <QDeadlineTimer>
#include <QDebug>
#include <QHash>
#include <QMap>
#include <QMutex>
#include <QSerialPort>
#include <QSharedPointer>
#include <QThread>

namespace OneWire
{
Timings& timings()
{
    // "break,readBase,perByte" milliseconds from ZANDOR_ONEWIRE_TIMINGS (tests shorten them).
    static Timings t = [] {
        Timings d;
        const QList<QByteArray> parts = qgetenv("ZANDOR_ONEWIRE_TIMINGS").split(',');
        if (parts.size() == 3) {
            bool ok[3];
            const int values[3] = { parts[0].toInt(&ok[0]), parts[1].toInt(&ok[1]), parts[2].toInt(&ok[2]) };
            if (ok[0] && ok[1] && ok[2] && values[0] >= 0 && values[1] >= 0 && values[2] >= 0) {
                d.breakMs = values[0];
                d.readBaseMs = values[1];
                d.readPerByteMs = values[2];
            }
        }
        return d;
    }();
    return t;
}

namespace
{
    int lastError = 0;

    void pushError(int error)
    {
        lastError = error;
    }

    QHash<int, QSerialPort*>& ports()
    {
        static QHash<int, QSerialPort*> table;
        return table;
    }

    QSerialPort* port(int portnum)
    {
        return ports().value(portnum, nullptr);
    }

    void (*lineListener)(const QString&, LineChange, const QString&) = nullptr;

    void tell(const QString& portName, LineChange change, const QString& why = QString())
    {
        if (lineListener)
            lineListener(portName, change, why);
    }

    bool configure(QSerialPort* serial)
    {
        if (!serial->open(QIODevice::ReadWrite))
            return false;
        serial->setBaudRate(QSerialPort::Baud9600);
        serial->setDataBits(QSerialPort::Data8);
        serial->setParity(QSerialPort::NoParity);
        serial->setStopBits(QSerialPort::OneStop);
        serial->setFlowControl(QSerialPort::NoFlowControl);
        serial->setBreakEnabled(false);
        return true;
    }

    struct OneWirePort {
        QMutex mutex;
        int portNumber = 0;
        int handle = 0;
        int adapterType = 0; // 0 DS2480B, 1 DS2490
        bool locked = false;
        QString owner;
        Nortavex::SingleShot* releaseTimer = nullptr;
        ~OneWirePort()
        {
            if (releaseTimer)
                releaseTimer->deleteLater();
        }
    };
    typedef QSharedPointer<OneWirePort> OneWirePortPtr;

    QMap<int, OneWirePortPtr>& registry()
    {
        static QMap<int, OneWirePortPtr> r;
        return r;
    }

    int nextHandle = 1000;

    OneWirePortPtr find(int handle)
    {
        return registry().value(handle);
    }

    QHash<int, uchar>& crc8s()
    {
        static QHash<int, uchar> h;
        return h;
    }

    QHash<int, ushort16>& crc16s()
    {
        static QHash<int, ushort16> h;
        return h;
    }

    const ushort16 oddParity[16] = { 0, 1, 1, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, 1, 1, 0 };
} // namespace

int owGetErrorNum()
{
    return lastError;
}

void owRaiseError(int error)
{
    pushError(error);
}

void owClearError()
{
    lastError = 0;
}

QString owGetErrorMsg(int error)
{
    switch (error) {
    case AdapterNotDetected:
        return QStringLiteral("DS2480B Adapter Not Detected");
    case OpenComFailed:
        return QStringLiteral("Open COM Failed");
    case SystemResource:
        return QStringLiteral("Failed to acquire a necessary system resource");
    case PortOutOfRange:
        return QStringLiteral("Port number is outside (0,MAX_PORTNUM) interval");
    default:
        return QString();
    }
}

bool OpenCOM(int portnum, const char* portName)
{
    auto* serial = new QSerialPort(QString::fromLocal8Bit(portName));
    if (!configure(serial)) {
        delete serial;
        pushError(SystemResource);
        return false;
    }
    // An unplugged adapter's line reports an error at every turn of the event loop until it is
    // closed: closed here, at once, and told once.
    QObject::connect(serial, &QSerialPort::errorOccurred, [serial](QSerialPort::SerialPortError error) {
        if (error != QSerialPort::ResourceError && error != QSerialPort::ReadError
            && error != QSerialPort::WriteError)
            return;
        if (!serial->isOpen())
            return;
        // On removal the port's own text is whatever the last call left in errno ("Input/output
        // error", "Inappropriate ioctl for device"): it would mislead.
        const QString why = error == QSerialPort::ResourceError ? QStringLiteral("the device is gone")
            : error == QSerialPort::ReadError                   ? QStringLiteral("the device cannot be read")
                                              : QStringLiteral("the device cannot be written");
        qCWarning(lcOneWire).noquote() << "OneWire::OpenCOM /" << serial->portName() << "lost:" << why;
        serial->close();
        tell(serial->portName(), LineChange::Lost, why);
    });
    ports().insert(portnum, serial);
    return true;
}

bool isCOMLost(int portnum)
{
    QSerialPort* serial = port(portnum);
    return serial && !serial->isOpen();
}

bool ReopenCOM(int portnum)
{
    QSerialPort* serial = port(portnum);
    if (!serial)
        return false;
    if (serial->isOpen())
        return true;
    return configure(serial);
}

void DropCOM(int portnum)
{
    if (QSerialPort* serial = port(portnum))
        serial->close();
}

void COMBack(int portnum)
{
    if (QSerialPort* serial = port(portnum))
        tell(serial->portName(), LineChange::Back);
}

void reportLine(const QString& portName, LineChange change, const QString& why)
{
    tell(portName, change, why);
}

void setLineListener(void (*listener)(const QString&, LineChange, const QString&))
{
    lineListener = listener;
}

int OpenCOMEx(const char* portName)
{
    int portnum = 0;
    while (ports().contains(portnum))
        ++portnum;
    // The DS2480B build keeps state for sixteen ports only.
    if (portnum >= DS2480::MaxPorts) {
        pushError(PortOutOfRange);
        return -1;
    }
    return OpenCOM(portnum, portName) ? portnum : -1;
}

void CloseCOM(int portnum)
{
    QSerialPort* serial = ports().take(portnum);
    if (!serial)
        return;
    if (!serial->isOpen())
        tell(serial->portName(), LineChange::Released);
    serial->close();
    // Deleted at once: the last close comes when the Lua state closes, often with no event loop
    // left to run a deferred deletion.
    delete serial;
}

bool CloseAllCOM()
{
    const QList<int> keys = ports().keys();
    for (int key : keys)
        CloseCOM(key);
    return true;
}

bool isCOMOpen(int portnum)
{
    return ports().contains(portnum);
}

void FlushCOM(int portnum)
{
    QSerialPort* serial = port(portnum);
    if (!serial)
        return;
    serial->clear();
    // Bytes already taken into Qt's buffer go too.
    serial->readAll();
}

bool WriteCOM(int portnum, int length, const uchar* bytes)
{
    QSerialPort* serial = port(portnum);
    if (!serial || length < 0)
        return false;
    if (serial->write(reinterpret_cast<const char*>(bytes), length) != length)
        return false;
    while (serial->bytesToWrite() > 0)
        if (!serial->waitForBytesWritten(1000))
            return false;
    return true;
}

int ReadCOM(int portnum, int length, uchar* buffer)
{
    QSerialPort* serial = port(portnum);
    if (!serial || length <= 0)
        return 0;
    const int wait = length * timings().readPerByteMs + timings().readBaseMs;
    QByteArray collected;
    while (collected.size() < length) {
        if (serial->bytesAvailable() == 0 && !serial->waitForReadyRead(wait))
            return 0;
        collected.append(serial->read(length - collected.size()));
    }
    memcpy(buffer, collected.constData(), size_t(length));
    return length;
}

void BreakCOM(int portnum)
{
    QSerialPort* serial = port(portnum);
    if (!serial)
        return;
    serial->setBreakEnabled(true);
    if (timings().breakMs > 0) {
        QDeadlineTimer until(timings().breakMs);
        while (!until.hasExpired())
            serial->waitForReadyRead(int(until.remainingTime()));
    }
    serial->setBreakEnabled(false);
}

void SetBaudCOM(int portnum, uchar baudCode)
{
    QSerialPort* serial = port(portnum);
    if (!serial)
        return;
    qint32 baud = 9600;
    if (baudCode == 2)
        baud = 19200;
    else if (baudCode == 4)
        baud = 57600;
    else if (baudCode == 6)
        baud = 115200;
    serial->setBaudRate(baud);
}

int acquireDS2480(const char* portName)
{
    const int portnum = DS2480::owAcquireEx(portName);
    if (portnum < 0)
        return -1;
    auto record = OneWirePortPtr::create();
    record->portNumber = portnum;
    record->handle = nextHandle++;
    record->adapterType = 0;
    registry().insert(record->handle, record);
    return record->handle;
}

int acquireDS2490(const char* devicePath)
{
    const int slot = DS2490::owAcquireEx(devicePath);
    if (slot < 0)
        return -1;
    auto record = OneWirePortPtr::create();
    record->portNumber = slot;
    record->handle = nextHandle++;
    record->adapterType = 1;
    registry().insert(record->handle, record);
    return record->handle;
}

QStringList listDS2490()
{
    return usbBackend().list();
}

bool lock(int handle, const QString& owner, int timeoutMs)
{
    OneWirePortPtr record = find(handle);
    if (!record)
        return false;
    QMutexLocker locker(&record->mutex);
    if (record->locked)
        return false;
    record->owner = owner;
    record->locked = true;
    if (timeoutMs > 0) {
        QWeakPointer<OneWirePort> weak = record;
        record->releaseTimer = new Nortavex::SingleShot(
            [weak] {
                if (OneWirePortPtr r = weak.toStrongRef()) {
                    QString current;
                    {
                        QMutexLocker l(&r->mutex);
                        current = r->owner;
                    }
                    unlock(r->handle, current);
                }
            },
            false, nullptr);
        record->releaseTimer->start(timeoutMs);
    }
    return true;
}

bool unlock(int handle, const QString& owner)
{
    OneWirePortPtr record = find(handle);
    if (!record)
        return false;
    QMutexLocker locker(&record->mutex);
    if (!record->locked)
        return true;
    if (record->owner != owner)
        return false;
    record->locked = false;
    record->owner.clear();
    if (record->releaseTimer) {
        record->releaseTimer->deleteLater();
        record->releaseTimer = nullptr;
    }
    return true;
}

void adapterStartup() { }

void adapterShutdown()
{
    DS2490::releaseAll();
    CloseAllCOM();
}

// Dispatch: each record goes to the build of its adapter type, with its port or slot number.
#define DISPATCH(call, fallback)                                                                             \
    OneWirePortPtr record = find(handle);                                                                    \
    if (!record)                                                                                             \
        return fallback;                                                                                     \
    const int portnum = record->portNumber;                                                                  \
    if (record->adapterType == 1)                                                                            \
        return DS2490::call;                                                                                 \
    return DS2480::call;

bool owAccess(int handle)
{
    DISPATCH(owAccess(portnum), false)
}
bool owBlock(int handle, bool doReset, uchar* buffer, int length)
{
    DISPATCH(owBlock(portnum, doReset, buffer, length), false)
}
void owFamilySearchSetup(int handle, int family)
{
    DISPATCH(owFamilySearchSetup(portnum, family), void())
}
bool owFirst(int handle, bool doReset, bool alarmOnly)
{
    DISPATCH(owFirst(portnum, doReset, alarmOnly), false)
}
bool owNext(int handle, bool doReset, bool alarmOnly)
{
    DISPATCH(owNext(portnum, doReset, alarmOnly), false)
}
bool owHasOverDrive(int handle)
{
    DISPATCH(owHasOverDrive(portnum), false)
}
bool owHasPowerDelivery(int handle)
{
    DISPATCH(owHasPowerDelivery(portnum), false)
}
bool owHasProgramPulse(int handle)
{
    DISPATCH(owHasProgramPulse(portnum), false)
}
int owLevel(int handle, int newLevel)
{
    DISPATCH(owLevel(portnum, newLevel), 0)
}
bool owOverdriveAccess(int handle)
{
    DISPATCH(owOverdriveAccess(portnum), false)
}
bool owProgramPulse(int handle)
{
    DISPATCH(owProgramPulse(portnum), false)
}
bool owReadBitPower(int handle, int applyPowerResponse)
{
    DISPATCH(owReadBitPower(portnum, applyPowerResponse), false)
}
int owReadByte(int handle)
{
    DISPATCH(owReadByte(portnum), 0)
}
int owReadBytePower(int handle)
{
    DISPATCH(owReadBytePower(portnum), 0)
}
void owRelease(int handle)
{
    DISPATCH(owRelease(portnum), void())
}
void owSerialNum(int handle, uchar* serial, bool doRead)
{
    DISPATCH(owSerialNum(portnum, serial, doRead), void())
}
void owSkipFamily(int handle)
{
    DISPATCH(owSkipFamily(portnum), void())
}
int owSpeed(int handle, int newSpeed)
{
    DISPATCH(owSpeed(portnum, newSpeed), 0)
}
int owTouchBit(int handle, int bit)
{
    DISPATCH(owTouchBit(portnum, bit), 0)
}
int owTouchByte(int handle, int byte)
{
    DISPATCH(owTouchByte(portnum, byte), 0)
}
bool owTouchReset(int handle)
{
    DISPATCH(owTouchReset(portnum), false)
}
bool owVerify(int handle, bool alarmOnly)
{
    DISPATCH(owVerify(portnum, alarmOnly), false)
}
bool owWriteByte(int handle, int byte)
{
    DISPATCH(owWriteByte(portnum, byte), false)
}
bool owWriteBytePower(int handle, int byte)
{
    DISPATCH(owWriteBytePower(portnum, byte), false)
}
#undef DISPATCH

void setcrc8(int port, uchar value)
{
    crc8s()[port & 0xFF] = value;
}

void setcrc16(int port, ushort16 value)
{
    crc16s()[port & 0xFF] = value;
}

uchar docrc8(int port, uchar byte)
{
    uchar crc = crc8s().value(port & 0xFF, 0);
    crc ^= byte;
    for (int i = 0; i < 8; ++i)
        crc = (crc & 1) ? uchar((crc >> 1) ^ 0x8C) : uchar(crc >> 1);
    crc8s()[port & 0xFF] = crc;
    return crc;
}

ushort16 docrc16(int port, ushort16 byte)
{
    // The 1-Wire CRC-16 update of the CRC application note, one data byte at a time.
    ushort16 crc = crc16s().value(port & 0xFF, 0);
    ushort16 data = ushort16((byte ^ (crc & 0xFF)) & 0xFF);
    crc >>= 8;
    if (oddParity[data & 0x0F] ^ oddParity[data >> 4])
        crc ^= 0xC001;
    data <<= 6;
    crc ^= data;
    data <<= 1;
    crc ^= data;
    crc16s()[port & 0xFF] = crc;
    return crc;
}

uchar crc8(const uchar* bytes, int length)
{
    uchar crc = 0;
    for (int i = 0; i < length; ++i) {
        crc ^= bytes[i];
        for (int b = 0; b < 8; ++b)
            crc = (crc & 1) ? uchar((crc >> 1) ^ 0x8C) : uchar(crc >> 1);
    }
    return crc;
}

bool romFromText(const QString& text, uchar rom[8])
{
    if (text.size() != 16)
        return false;
    auto digit = [](QChar c) -> int {
        const ushort u = c.unicode();
        if (u >= '0' && u <= '9')
            return u - '0';
        if (u >= 'a' && u <= 'f')
            return u - 'a' + 10;
        if (u >= 'A' && u <= 'F')
            return u - 'A' + 10;
        return -1;
    };
    uchar out[8];
    for (int i = 0; i < 16; i += 2) {
        const int high = digit(text.at(i));
        const int low = digit(text.at(i + 1));
        if (high < 0 || low < 0)
            return false;
        out[7 - i / 2] = uchar(high << 4 | low);
    }
    memcpy(rom, out, 8);
    return true;
}

QString romToText(const uchar rom[8])
{
    QString text;
    for (int i = 7; i >= 0; --i)
        text += QStringLiteral("%1").arg(rom[i], 2, 16, QLatin1Char('0')).toUpper();
    return text;
}

bool readTemperature10(int handle, const uchar rom[8], int waitMs, float* celsius)
{
    for (int attempt = 0; attempt < 2; ++attempt) {
        owSerialNum(handle, const_cast<uchar*>(rom), false);
        if (!owAccess(handle))
            continue;
        // Convert T with strong pull-up for the conversion time.
        if (!owWriteBytePower(handle, 0x44))
            continue;
        if (waitMs > 0) {
            QDeadlineTimer until(waitMs);
            while (!until.hasExpired())
                QThread::msleep(qMin<qint64>(until.remainingTime(), 50));
        }
        if (owLevel(handle, ModeNormal) != ModeNormal)
            continue;
        if (!owAccess(handle))
            continue;
        uchar block[10];
        block[0] = 0xBE;
        memset(block + 1, 0xFF, 9);
        if (!owBlock(handle, false, block, 10))
            continue;
        const uchar* pad = block + 1;
        if (crc8(pad, 9) != 0 || (pad[7] == 0))
            continue;
        const int raw = qint16(pad[0] | (pad[1] << 8));
        const float truncated = float(raw >> 1);
        *celsius = truncated - 0.25f + float(pad[7] - pad[6]) / float(pad[7]);
        return true;
    }
    return false;
}
} // namespace OneWire
