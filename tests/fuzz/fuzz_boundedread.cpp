// Bytes of any content as a peer's record of one container kind (the first byte picks it): the
// bounded reader never throws nor allocates past what the bytes hold, leaves the value untouched
// when it fails, and what it reads writes back, with Qt's own operators, to a record that reads
// to the same value.
#include "shared/boundedread.h"
#include "shared/streamhelpers.h"

#include <QByteArray>
#include <cstdint>
#include <cstdlib>

namespace
{

template <typename T> void roundTrip(const QByteArray& record, const T& sentinel)
{
    T value = sentinel;
    QDataStream in(record);
    Nortavex::prepareStream(in);
    bool ok = false;
    try {
        ok = Nortavex::BoundedRead::readValue(in, value);
    } catch (...) {
        std::abort();
    }
    if (!ok) {
        if (!(value == sentinel) || in.status() == QDataStream::Ok)
            std::abort();
        return;
    }
    QByteArray again;
    {
        QDataStream out(&again, QIODevice::WriteOnly);
        Nortavex::prepareStream(out);
        out << value;
    }
    T read = sentinel;
    QDataStream back(again);
    Nortavex::prepareStream(back);
    if (!Nortavex::BoundedRead::readValue(back, read) || !(read == value) || !back.atEnd())
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const QByteArray record(reinterpret_cast<const char*>(data) + 1, int(size - 1));
    switch (data[0] % 9) {
    case 0:
        roundTrip(record, QList<qint32> { 42 });
        break;
    case 1:
        roundTrip(record, QVector<quint16> { 42 });
        break;
    case 2:
        roundTrip(record, QStringList { QStringLiteral("kept") });
        break;
    case 3:
        roundTrip(record, QMap<QString, QString> { { QStringLiteral("kept"), QString() } });
        break;
    case 4:
        roundTrip(record, QHash<quint8, QByteArray> { { 1, QByteArray("kept") } });
        break;
    case 5:
        roundTrip(record, QSet<qint64> { 42 });
        break;
    case 6:
        roundTrip(record, QList<QStringList> { { QStringLiteral("kept") } });
        break;
    case 7:
        roundTrip(record, QVector<QList<bool>> { { true } });
        break;
    default:
        roundTrip(record, QByteArray("kept"));
        break;
    }
    return 0;
}
