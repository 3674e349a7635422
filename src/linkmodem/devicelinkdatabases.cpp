#include "devicelinkdatabases.h"
#include "linkmodemlogging.h"

#include "insteonintelligence.h"
#include "manipulatev1aldbrecord.h"
#include "plm.h"

#include <QDebug>
#include <QPointer>

// The callbacks were checked on entry to the controller's operations: none is empty here.

DeviceLinkDatabases::DeviceLinkDatabases(PLM* plm)
    : QObject(plm)
    , m_plm(plm)
{
}

void DeviceLinkDatabases::read(InsteonDevicePtr device, std::function<void(bool)> callback)
{
    if (device->engine() >= 2) {
        readV2(device, callback);
        return;
    }
    InsteonIntelligence* intelligence = m_plm->intelligence();
    const int start = intelligence ? intelligence->aldbAddress(device) : -1;
    if (start < 0) {
        callback(false);
        return;
    }
    device->allLinks().clear();
    auto* reader = new ManipulateV1ALDBRecord(nullptr);
    connect(reader, &ManipulateV1ALDBRecord::send, m_plm->deviceSession(),
        qOverload<ICommandTransactionPtr>(&ICommandSession::send));
    QPointer<ManipulateV1ALDBRecord> guard(reader);
    reader->readAll(quint16(qMin(start, 0xFFFF)), device->address(),
        [device, callback, guard](bool ok, QList<AllLinkRecordPtr> records) {
            device->allLinks() = records;
            callback(ok);
            if (guard)
                guard->deleteLater();
        });
}

void DeviceLinkDatabases::readV2(InsteonDevicePtr device, std::function<void(bool)> callback)
{
    const InsteonAddress address = device->address();
    qCDebug(lcLinkmodem) << "getAllLinkRecordsV2 " << address.toString();
    device->allLinks().clear();
    InsteonCommand read = InsteonCommand::direct(address, 0x2F);
    read.setExtended(true);
    read.setData(QByteArray(14, char(0)));
    QPointer<PLM> plm(m_plm);
    m_plm->sendInsteonCommand(read, [plm, address, callback](bool ok, const InsteonCommand& message) {
        if (!ok) {
            callback(false);
            return DONE;
        }
        qCDebug(lcLinkmodem) << "getAllLinkRecordsV2 / received " << ok << message.toString();
        if (message.fromAddress() != address)
            return WAIT;
        if (message.command1() == 0x2F && message.isAck() && !message.isExtended())
            return WAIT_RESET;
        if (!(message.command1() == 0x2F && !message.isAck() && message.isExtended()))
            return WAIT;
        const QByteArray data = message.data();
        if (data.size() < 13 || uchar(data.at(1)) != 0x01)
            return WAIT;
        AllLinkRecordPtr record = AllLinkRecordPtr::create();
        record->setLocation(uchar(data.at(2)), uchar(data.at(3)));
        record->fromByteArray(data, 5);
        if (record->flags() != 0) {
            if (plm) {
                if (InsteonDevicePtr owner = plm->device(address))
                    owner->allLinks().append(record);
            }
            qCDebug(lcLinkmodem) << "PLM::getAllLinkRecordsV2 / RETURNING WAIT_RESET";
            return WAIT_RESET;
        }
        callback(true);
        qCDebug(lcLinkmodem) << "PLM::getAllLinkRecordsV2 / RETURNING DONE";
        return DONE;
    });
}

void DeviceLinkDatabases::write(
    InsteonDevicePtr device, QList<AllLinkRecordPtr> records, std::function<void(bool)> callback)
{
    if (device->engine() >= 2) {
        if (records.isEmpty()) {
            callback(true);
            return;
        }
        writeV2Record(device, records, 0, callback);
        return;
    }
    auto* writer = new ManipulateV1ALDBRecord(nullptr);
    connect(writer, &ManipulateV1ALDBRecord::send, m_plm->deviceSession(),
        qOverload<ICommandTransactionPtr>(&ICommandSession::send));
    QPointer<ManipulateV1ALDBRecord> guard(writer);
    writer->writeAll(records, device, [callback, guard](bool ok) {
        callback(ok);
        // Called from inside the writer's own chain: it may only go once that has returned.
        if (guard)
            guard->deleteLater();
    });
}

void DeviceLinkDatabases::writeV2Record(
    InsteonDevicePtr device, QList<AllLinkRecordPtr> records, int index, std::function<void(bool)> callback)
{
    const InsteonAddress address = device->address();
    qCDebug(lcLinkmodem) << "updateAllLinkRecordsV2Record " << address.toString();
    const AllLinkRecordPtr record = records.at(index);
    QByteArray data;
    data.append(char(0x00));
    data.append(char(0x02));
    data.append(char(record->locationHigh()));
    data.append(char(record->locationLow()));
    data.append(char(0x08));
    record->appendTo(data);
    data.append(char(0x00));
    InsteonCommand write = InsteonCommand::direct(address, 0x2F);
    write.setExtended(true);
    write.setData(data);
    QPointer<DeviceLinkDatabases> self(this);
    m_plm->sendInsteonCommand(
        write, [self, device, records, index, address, callback](bool ok, const InsteonCommand& message) {
            if (!ok) {
                callback(false);
                return DONE;
            }
            qCDebug(lcLinkmodem) << "updateAllLinkRecordsV2Record / received " << ok << message.toString();
            if (message.fromAddress() != address || message.command1() != 0x2F || !message.isAck()
                || message.isExtended())
                return WAIT;
            if (index + 1 < records.size()) {
                if (self)
                    self->writeV2Record(device, records, index + 1, callback);
            } else {
                callback(true);
            }
            return DONE;
        });
}
