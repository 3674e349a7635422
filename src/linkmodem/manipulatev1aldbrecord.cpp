#include "manipulatev1aldbrecord.h"
#include "linkmodemlogging.h"

#include "peektransaction.h"
#include "poketransaction.h"

#include <QDebug>
#include <QPointer>

namespace
{
const int RecordSize = 8;
}

ManipulateV1ALDBRecord::ManipulateV1ALDBRecord(QObject* parent)
    : QObject(parent)
{
}

void ManipulateV1ALDBRecord::readAll(quint16 start, const InsteonAddress& device, ReadCallback callback)
{
    readAllWorker(start, 0, device, RecordList::create(), std::move(callback));
}

void ManipulateV1ALDBRecord::readAllWorker(
    quint16 start, int index, const InsteonAddress& device, RecordList records, ReadCallback callback)
{
    const int first = int(start) - RecordSize * index - (RecordSize - 1);
    if (first < 0) {
        // No end marker within the memory: the database cannot be trusted.
        records->clear();
        if (callback)
            callback(false, QList<AllLinkRecordPtr>());
        return;
    }
    qCDebug(lcLinkmodem).noquote() << "Reading address "
                                   << QStringLiteral("%1 top = %2").arg(first, 16).arg(int(start), 16);
    QPointer<ManipulateV1ALDBRecord> self(this);
    readRecordWorker(
        first, device, [self, start, index, device, records, callback](bool ok, AllLinkRecordPtr record) {
            if (!self)
                return;
            if (!ok) {
                records->clear();
                if (callback)
                    callback(false, QList<AllLinkRecordPtr>());
                return;
            }
            records->append(record);
            if (record->isHighWaterMark()) {
                if (callback)
                    callback(true, *records);
                return;
            }
            self->readAllWorker(start, index + 1, device, records, callback);
        });
}

void ManipulateV1ALDBRecord::readRecordWorker(
    int first, const InsteonAddress& device, RecordCallback callback)
{
    peekWorker(first, 0, QByteArray(), device, std::move(callback));
}

void ManipulateV1ALDBRecord::peekWorker(
    int first, int byteIndex, QByteArray buffer, const InsteonAddress& device, RecordCallback callback)
{
    QPointer<ManipulateV1ALDBRecord> self(this);
    auto* peek = new PeekTransaction(quint16(first + byteIndex), device,
        [self, first, byteIndex, buffer, device, callback](bool ok, uchar value) mutable {
            if (!self)
                return;
            if (!ok) {
                if (callback)
                    callback(false, AllLinkRecordPtr());
                return;
            }
            buffer.append(char(value));
            if (byteIndex + 1 < RecordSize) {
                self->peekWorker(first, byteIndex + 1, buffer, device, callback);
                return;
            }
            AllLinkRecordPtr record = AllLinkRecordPtr::create();
            record->fromByteArray(buffer, 0);
            record->setLocation(quint16(first));
            if (callback)
                callback(true, record);
        });
    emit send(ICommandTransaction::makePtr(peek));
}

void ManipulateV1ALDBRecord::writeAll(
    QList<AllLinkRecordPtr> records, InsteonDevicePtr device, WriteCallback callback)
{
    writeAllWorker(records, 0, device, std::move(callback));
}

void ManipulateV1ALDBRecord::writeAllWorker(
    QList<AllLinkRecordPtr> records, int index, InsteonDevicePtr device, WriteCallback callback)
{
    if (index >= records.size()) {
        if (callback)
            callback(true);
        return;
    }
    QPointer<ManipulateV1ALDBRecord> self(this);
    writeRecordWorker(records.at(index), device, [self, records, index, device, callback](bool ok) {
        if (!self)
            return;
        if (!ok) {
            if (callback)
                callback(false);
            return;
        }
        self->writeAllWorker(records, index + 1, device, callback);
    });
}

void ManipulateV1ALDBRecord::writeRecordWorker(
    AllLinkRecordPtr record, InsteonDevicePtr device, WriteCallback callback)
{
    QByteArray bytes;
    record->appendTo(bytes);
    const quint16 location = record->location();
    if (device) {
        for (const AllLinkRecordPtr& known : device->allLinks()) {
            if (!known || known->location() != location)
                continue;
            QByteArray knownBytes;
            known->appendTo(knownBytes);
            if (knownBytes == bytes) {
                // Already there as last read: nothing to send.
                if (callback)
                    callback(true);
                return;
            }
        }
    }
    pokeWorker(bytes, location, 0, device ? device->address() : InsteonAddress(), std::move(callback));
}

void ManipulateV1ALDBRecord::pokeWorker(
    QByteArray buffer, quint16 location, int byteIndex, const InsteonAddress& device, WriteCallback callback)
{
    QPointer<ManipulateV1ALDBRecord> self(this);
    auto* poke = new PokeTransaction(quint16(location + byteIndex), uchar(buffer.at(byteIndex)), device,
        [self, buffer, location, byteIndex, device, callback](bool ok) {
            if (!self)
                return;
            if (!ok) {
                if (callback)
                    callback(false);
                return;
            }
            if (byteIndex + 1 < RecordSize) {
                self->pokeWorker(buffer, location, byteIndex + 1, device, callback);
                return;
            }
            if (callback)
                callback(true);
        });
    emit send(ICommandTransaction::makePtr(poke));
}
