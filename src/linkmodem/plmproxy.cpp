#include "plmproxy.h"
#include "linkmodemlogging.h"

#include "shared/streamhelpers.h"

#include <QDebug>

PLMProxy::PLMProxy(quint64 id, QObject* parent)
    : QObject(parent)
    , m_id(id)
{
}

void PLMProxy::send(const QByteArray& message)
{
    emit transmit(m_id, message);
}

void PLMProxy::requestState()
{
    QByteArray bytes;
    *Nortavex::makeStream(bytes, QIODevice::WriteOnly) << qint32(PLM::MSG_REQUEST_STATE);
    send(bytes);
}

void PLMProxy::resetIM()
{
    QByteArray bytes;
    *Nortavex::makeStream(bytes, QIODevice::WriteOnly) << qint32(PLM::MSG_RESET_IM);
    send(bytes);
}

void PLMProxy::adoptLinkTable()
{
    QByteArray bytes;
    *Nortavex::makeStream(bytes, QIODevice::WriteOnly) << qint32(PLM::MSG_ADOPT_TABLE);
    send(bytes);
}

void PLMProxy::cancelAllLink()
{
    QByteArray bytes;
    *Nortavex::makeStream(bytes, QIODevice::WriteOnly) << qint32(PLM::MSG_CANCEL_ALLLINK);
    send(bytes);
}

void PLMProxy::startAllLink(int code, int group)
{
    QByteArray bytes;
    *Nortavex::makeStream(bytes, QIODevice::WriteOnly)
        << qint32(PLM::MSG_START_ALLLINK) << qint32(code) << qint32(group);
    send(bytes);
}

void PLMProxy::updateIMAllLinks(QList<AllLinkRecordPtr> records)
{
    QByteArray bytes;
    auto stream = Nortavex::makeStream(bytes, QIODevice::WriteOnly);
    *stream << qint32(PLM::MSG_UPDATE_IM_ALLLINKS) << qint32(records.size());
    for (const AllLinkRecordPtr& record : records)
        *stream << record;
    send(bytes);
}

void PLMProxy::deleteIMAllLinkRecord(InsteonAddress address, uchar group, bool isController)
{
    QByteArray bytes;
    *Nortavex::makeStream(bytes, QIODevice::WriteOnly)
        << qint32(PLM::MSG_DELETE_IM_ALLLINK) << address << quint8(group) << isController;
    send(bytes);
}

void PLMProxy::getAllLinkRecords(InsteonAddress address)
{
    QByteArray bytes;
    *Nortavex::makeStream(bytes, QIODevice::WriteOnly) << qint32(PLM::MSG_GET_ALDB) << address;
    send(bytes);
}

void PLMProxy::updateAllLinkRecords(InsteonDevicePtr device)
{
    QByteArray bytes;
    *Nortavex::makeStream(bytes, QIODevice::WriteOnly) << qint32(PLM::MSG_UPDATE_ALDBS) << device;
    send(bytes);
}

quint64 PLMProxy::storeCallback(AnswerCallback callback)
{
    const quint64 callbackId = m_nextCallbackId++;
    m_callbacks.insert(callbackId, callback);
    return callbackId;
}

quint64 PLMProxy::sendInsteonCommand(InsteonCommand message, int expectedCmd1, int expectedCmd2,
    QByteArray expectedData, AnswerCallback callback)
{
    const quint64 callbackId = storeCallback(callback);
    QByteArray bytes;
    *Nortavex::makeStream(bytes, QIODevice::WriteOnly)
        << qint32(PLM::MSG_SEND_INSTEON) << message << qint32(expectedCmd1) << qint32(expectedCmd2)
        << expectedData << qint64(callbackId);
    send(bytes);
    return callbackId;
}

quint64 PLMProxy::allLink(uchar command, uchar group, AnswerCallback callback)
{
    const quint64 callbackId = storeCallback(callback);
    QByteArray bytes;
    *Nortavex::makeStream(bytes, QIODevice::WriteOnly)
        << qint32(PLM::MSG_ALLLINK) << quint8(command) << quint8(group) << qint64(callbackId);
    send(bytes);
    return callbackId;
}

int PLMProxy::removeCallback(quint64 callbackId)
{
    return m_callbacks.remove(callbackId);
}

InsteonDevicePtr PLMProxy::device(const InsteonAddress& address) const
{
    for (const InsteonDevicePtr& candidate : m_devices) {
        if (candidate->address() == address)
            return candidate;
    }
    return InsteonDevicePtr();
}

InsteonDevicePtr PLMProxy::device(const QString& text) const
{
    InsteonAddress address;
    address.fromString(text);
    return device(address);
}

void PLMProxy::readState(QDataStream& stream)
{
    m_hasState = true;
    QString portname, hardwareName;
    bool connected = false, allLinking = false;
    InsteonAddress address;
    quint8 firmware = 0, deviceCat = 0, deviceSubCat = 0;
    stream >> portname >> connected >> allLinking >> address >> firmware >> deviceCat >> deviceSubCat
        >> hardwareName;

    m_devices.clear();
    qint32 count = 0;
    stream >> count;
    for (qint32 i = 0; i < count && !stream.atEnd() && stream.status() == QDataStream::Ok; ++i) {
        InsteonDevicePtr device = InsteonDevicePtr::create();
        stream >> *device;
        if (stream.status() != QDataStream::Ok)
            break;
        m_devices.append(device);
    }
    m_allLinks.clear();
    count = 0;
    stream >> count;
    for (qint32 i = 0; i < count && !stream.atEnd() && stream.status() == QDataStream::Ok; ++i) {
        AllLinkRecordPtr record = AllLinkRecordPtr::create();
        stream >> *record;
        if (stream.status() != QDataStream::Ok)
            break;
        m_allLinks.append(record);
    }
    QString fault;
    if (!stream.atEnd() && stream.status() == QDataStream::Ok) {
        stream >> fault;
        if (stream.status() != QDataStream::Ok)
            fault.clear();
    }
    bool otherModem = false;
    if (!stream.atEnd() && stream.status() == QDataStream::Ok) {
        stream >> otherModem;
        if (stream.status() != QDataStream::Ok)
            otherModem = false;
    }
    emit allLinksChanged();
    if (portname != m_portname) {
        m_portname = portname;
        emit portnameChanged(portname);
    }
    if (connected != m_connected) {
        m_connected = connected;
        emit isConnectedChanged(connected);
    }
    if (allLinking != m_allLinking) {
        m_allLinking = allLinking;
        emit isAllLinkingChanged(allLinking);
    }
    if (address != m_address) {
        m_address = address;
        emit addressChanged();
    }
    if (firmware != m_firmware) {
        m_firmware = firmware;
        emit firmwareChanged(firmware);
    }
    m_deviceCat = deviceCat;
    m_deviceSubCat = deviceSubCat;
    emit catChanged();
    if (hardwareName != m_hardwareName) {
        m_hardwareName = hardwareName;
        emit hardwareNameChanged();
    }
    if (fault != m_fault || otherModem != m_otherModem) {
        m_fault = fault;
        m_otherModem = otherModem;
        emit faultChanged();
    }
    emit devicesChanged();
}

void PLMProxy::receivePlmMessage(QByteArray plmMessage)
{
    auto stream = Nortavex::makeStream(plmMessage, QIODevice::ReadOnly);
    qint32 kind = -1;
    *stream >> kind;
    if (stream->status() != QDataStream::Ok)
        return;
    switch (kind) {
    case PLM::MSG_STATE:
        readState(*stream);
        break;
    case PLM::MSG_STATUS: {
        qint32 id = 0;
        QString text;
        *stream >> id >> text;
        m_lastStatus = text;
        emit statusMessage(PLM::StatusMessageIds(id), text);
        break;
    }
    case PLM::MSG_SEND_INSTEON_ANSWER: {
        bool ok = false;
        InsteonCommand reply;
        qint64 rawId = 0;
        *stream >> ok >> reply >> rawId;
        const quint64 callbackId = quint64(rawId);
        qCDebug(lcLinkmodem) << "PLMProxy::sendInsteonAnswer " << ok << reply.toString() << callbackId;
        if (!m_callbacks.contains(callbackId)) {
            qCDebug(lcLinkmodem) << "PLMProxy::sendInsteonAnswer / could not find callbackId: " << callbackId;
            break;
        }
        const AnswerCallback callback = m_callbacks.value(callbackId);
        if (callback)
            callback(ok, reply);
        m_callbacks.remove(callbackId);
        break;
    }
    case PLM::MSG_ALLLINK_ANSWER: {
        bool ok = false;
        qint64 rawId = 0;
        *stream >> ok >> rawId;
        const quint64 callbackId = quint64(rawId);
        qCDebug(lcLinkmodem) << "PLMProxy::sendAllLinkAnswer " << ok << callbackId;
        if (!m_callbacks.contains(callbackId)) {
            qCDebug(lcLinkmodem) << "PLMProxy::sendAllLinkAnswer / could not find callbackId: " << callbackId;
            break;
        }
        const AnswerCallback callback = m_callbacks.value(callbackId);
        if (callback)
            callback(ok, InsteonCommand());
        m_callbacks.remove(callbackId);
        break;
    }
    case PLM::MSG_STATS: {
        qint32 count = 0;
        *stream >> count;
        bool changed = false;
        for (qint32 i = 0; i < count && !stream->atEnd() && stream->status() == QDataStream::Ok; ++i) {
            InsteonAddress address;
            qint64 transmit = 0, receive = 0, responseTime = 0;
            *stream >> address >> transmit >> receive >> responseTime;
            if (stream->status() != QDataStream::Ok)
                break;
            if (InsteonDevicePtr known = device(address))
                changed = known->setStatistics(transmit, receive, responseTime) || changed;
        }
        if (changed)
            emit statsChanged();
        break;
    }
    default:
        break;
    }
}
