#pragma once

#include "IMCommandTransactions/icommandtransaction.h"
#include "alllinkrecord.h"
#include "insteondevice.h"

#include <QList>
#include <QObject>
#include <QSharedPointer>
#include <functional>

// Reads or writes the link database of an older device one byte at a time (peek and poke).
// Records lie downward from the start address, 8 bytes each, flag byte first; the database ends
// with the first record whose "used before" bit is clear. One object per read or write.
class ManipulateV1ALDBRecord : public QObject
{
    Q_OBJECT
public:
    typedef std::function<void(bool ok, QList<AllLinkRecordPtr> records)> ReadCallback;
    typedef std::function<void(bool ok)> WriteCallback;

    explicit ManipulateV1ALDBRecord(QObject* parent = nullptr);

    void readAll(quint16 start, const InsteonAddress& device, ReadCallback callback);
    void writeAll(QList<AllLinkRecordPtr> records, InsteonDevicePtr device, WriteCallback callback);

signals:
    void send(ICommandTransactionPtr transaction);

private:
    typedef QSharedPointer<QList<AllLinkRecordPtr>> RecordList;
    typedef std::function<void(bool ok, AllLinkRecordPtr record)> RecordCallback;

    void readAllWorker(
        quint16 start, int index, const InsteonAddress& device, RecordList records, ReadCallback callback);
    void readRecordWorker(int first, const InsteonAddress& device, RecordCallback callback);
    void peekWorker(
        int first, int byteIndex, QByteArray buffer, const InsteonAddress& device, RecordCallback callback);
    void writeAllWorker(
        QList<AllLinkRecordPtr> records, int index, InsteonDevicePtr device, WriteCallback callback);
    void writeRecordWorker(AllLinkRecordPtr record, InsteonDevicePtr device, WriteCallback callback);
    void pokeWorker(QByteArray buffer, quint16 location, int byteIndex, const InsteonAddress& device,
        WriteCallback callback);
};
