#include "plmproxyserver.h"
#include "linkmodemlogging.h"

#include "linkmodemtimings.h"
#include "shared/streamhelpers.h"

#include <QDebug>
#include <QPointer>

// The status texts keep the controller's translation context.

PlmProxyServer::PlmProxyServer(PLM* plm)
    : QObject(plm)
    , m_plm(plm)
{
    m_stateTimer.setSingleShot(true);
    connect(&m_stateTimer, &QTimer::timeout, this, &PlmProxyServer::transmitStateNow);
    connect(&m_statisticsTimer, &QTimer::timeout, this, &PlmProxyServer::transmitStats);
    m_statisticsTimer.start(LinkmodemTimings::current().statisticsMs);
}

void PlmProxyServer::transmit(const QByteArray& message)
{
    emit transmitPlmMessage(m_plm->id(), message);
}

void PlmProxyServer::transmitState()
{
    m_stateTimer.start(LinkmodemTimings::current().stateDebounceMs);
}

QByteArray PlmProxyServer::stateMessage() const
{
    QByteArray bytes;
    auto stream = Nortavex::makeStream(bytes, QIODevice::WriteOnly);
    const QList<InsteonDevicePtr> devices = m_plm->devices();
    const QList<AllLinkRecordPtr> allLinks = m_plm->allLinks();
    *stream << qint32(PLM::MSG_STATE) << m_plm->portname() << m_plm->isConnected() << m_plm->isAllLinking()
            << m_plm->address() << quint8(m_plm->firmware()) << quint8(m_plm->deviceCat())
            << quint8(m_plm->deviceSubCat()) << m_plm->hardwareName() << qint32(devices.size());
    for (const InsteonDevicePtr& device : devices)
        *stream << *device;
    *stream << qint32(allLinks.size());
    for (const AllLinkRecordPtr& record : allLinks)
        *stream << record;
    // Appended last: a reader that stops at the link table reads the rest as before.
    *stream << m_plm->modemFault() << m_plm->isOtherModem();
    return bytes;
}

void PlmProxyServer::transmitStateNow()
{
    transmit(stateMessage());
    emit stateTransmitted();
}

void PlmProxyServer::transmitStats()
{
    QByteArray bytes;
    auto stream = Nortavex::makeStream(bytes, QIODevice::WriteOnly);
    const QList<InsteonDevicePtr> devices = m_plm->devices();
    *stream << qint32(PLM::MSG_STATS) << qint32(devices.size());
    for (const InsteonDevicePtr& device : devices) {
        *stream << device->address() << qint64(device->transmitCount()) << qint64(device->receiveCount())
                << qint64(device->responseTime());
    }
    transmit(bytes);
}

template <class... Fields> void PlmProxyServer::send(const Fields&... fields)
{
    QByteArray bytes;
    auto stream = Nortavex::makeStream(bytes, QIODevice::WriteOnly);
    (*stream << ... << fields);
    transmit(bytes);
}

void PlmProxyServer::sendStatus(PLM::StatusMessageIds id, const QString& text)
{
    send(qint32(PLM::MSG_STATUS), qint32(id), text);
}

void PlmProxyServer::receivePlmMessage(QByteArray plmMessage)
{
    auto stream = Nortavex::makeStream(plmMessage, QIODevice::ReadOnly);
    qint32 kind = -1;
    *stream >> kind;
    if (stream->status() != QDataStream::Ok)
        return;
    QPointer<PlmProxyServer> self(this);
    // Reports how a request that only succeeds or fails ended.
    auto reportTo = [self](const QString& success, const QString& failure) {
        return [self, success, failure](bool ok) {
            if (self)
                self->sendStatus(ok ? PLM::STATUS_SUCCESS : PLM::STATUS_FAILURE, ok ? success : failure);
        };
    };
    switch (kind) {
    case PLM::MSG_REQUEST_STATE:
        transmitState();
        break;
    case PLM::MSG_RESET_IM:
        m_plm->resetIM();
        break;
    case PLM::MSG_ADOPT_TABLE:
        m_plm->adoptLinkTable();
        sendStatus(
            PLM::STATUS_SUCCESS, PLM::tr("The link table of this modem is adopted, reinitializing PLM"));
        break;
    case PLM::MSG_START_ALLLINK: {
        qint32 code = 0, group = 0;
        *stream >> code >> group;
        // The user learns whether the modem is linking now: a busy modem may refuse.
        m_plm->startAllLink(code, group,
            reportTo(PLM::tr("Linking mode started: press the device's set button."),
                PLM::tr("The modem did not start linking mode (it is busy or did not answer); it is not "
                        "linking.")));
        break;
    }
    case PLM::MSG_CANCEL_ALLLINK:
        m_plm->cancelAllLink(reportTo(PLM::tr("Linking mode cancelled."),
            PLM::tr("The modem did not cancel linking mode (it is busy or did not answer); it is still "
                    "linking.")));
        break;
    case PLM::MSG_UPDATE_IM_ALLLINKS: {
        qint32 count = 0;
        *stream >> count;
        QList<AllLinkRecordPtr> records;
        for (qint32 i = 0; i < count && !stream->atEnd(); ++i) {
            AllLinkRecordPtr record = AllLinkRecordPtr::create();
            *stream >> *record;
            if (stream->status() != QDataStream::Ok)
                break;
            records.append(record);
        }
        m_plm->updateIMAllLinks(records,
            reportTo(PLM::tr("All Link Records added or updated, reinitializing PLM"),
                PLM::tr("Could not update PLM All link database.")),
            0);
        break;
    }
    case PLM::MSG_DELETE_IM_ALLLINK: {
        InsteonAddress address;
        quint8 group = 0;
        bool isController = false;
        *stream >> address >> group >> isController;
        m_plm->deleteIMAllLinkRecord(address, group, isController,
            reportTo(PLM::tr("All Link Records deleted, reinitializing PLM"),
                PLM::tr("Could not delete all link.")));
        break;
    }
    case PLM::MSG_GET_ALDB: {
        InsteonAddress address;
        *stream >> address;
        InsteonDevicePtr found = m_plm->device(address);
        if (!found)
            break;
        m_plm->getAllLinkRecords(found, [self](bool ok) {
            if (!self)
                return;
            if (ok) {
                self->transmitState();
                self->sendStatus(PLM::STATUS_SUCCESS, PLM::tr("All link database retrieved."));
            } else {
                self->sendStatus(PLM::STATUS_FAILURE, PLM::tr("Could not get all link database."));
            }
        });
        break;
    }
    case PLM::MSG_UPDATE_ALDBS: {
        InsteonDevice received;
        *stream >> received;
        const InsteonAddress address = received.address();
        InsteonDevicePtr own = m_plm->device(address);
        if (!own) {
            sendStatus(PLM::STATUS_FAILURE, PLM::tr("Could not find device %1.").arg(address.toString()));
            break;
        }
        const QList<AllLinkRecordPtr> records = received.allLinks();
        m_plm->updateAllLinkRecords(own, records, [self, address, records](bool ok) {
            if (!self)
                return;
            if (!ok) {
                // Without an answer the user would never learn that the write failed.
                self->sendStatus(PLM::STATUS_FAILURE,
                    PLM::tr("Could not update device AllLinks %1.").arg(address.toString()));
                return;
            }
            InsteonDevicePtr current = self->m_plm->device(address);
            if (!current) {
                qCDebug(lcLinkmodem) << "PLM::receivePlmMessage::MSG_UPDATE_ALDBS / could not find devce";
                self->sendStatus(
                    PLM::STATUS_FAILURE, PLM::tr("Could not find device %1.").arg(address.toString()));
                return;
            }
            current->allLinks() = records;
            self->transmitState();
            self->sendStatus(
                PLM::STATUS_SUCCESS, PLM::tr("Device AllLinks updated %1.").arg(address.toString()));
        });
        break;
    }
    case PLM::MSG_SEND_INSTEON: {
        InsteonCommand message;
        qint32 expectedCmd1 = 0, expectedCmd2 = -1;
        QByteArray expectedData;
        qint64 callbackId = 0;
        *stream >> message >> expectedCmd1 >> expectedCmd2 >> expectedData >> callbackId;
        const InsteonAddress asked = message.toAddress();
        auto answer = [self, callbackId](bool ok, const InsteonCommand& reply) {
            if (self)
                self->send(qint32(PLM::MSG_SEND_INSTEON_ANSWER), ok, reply, callbackId);
        };
        m_plm->sendInsteonCommand(message,
            [answer, asked, expectedCmd1, expectedCmd2, expectedData](bool ok, const InsteonCommand& reply) {
                if (!ok) {
                    answer(false, reply);
                    return DONE;
                }
                // Only the device that was asked may answer a direct request.
                if (reply.fromAddress() != asked)
                    return WAIT;
                if (int(reply.command1()) != expectedCmd1)
                    return WAIT;
                if (expectedCmd2 >= 0 && int(reply.command2()) != expectedCmd2)
                    return WAIT;
                if (reply.isNak()) {
                    answer(false, reply);
                    return DONE;
                }
                if (!expectedData.isEmpty()) {
                    if (!reply.isExtended())
                        return WAIT_RESET;
                    if (!reply.data().startsWith(expectedData))
                        return WAIT;
                }
                answer(true, reply);
                return DONE;
            });
        break;
    }
    case PLM::MSG_ALLLINK: {
        quint8 command = 0, group = 0;
        qint64 callbackId = 0;
        *stream >> command >> group >> callbackId;
        m_plm->allLink(command, group, [self, callbackId](bool ok) {
            if (self)
                self->send(qint32(PLM::MSG_ALLLINK_ANSWER), ok, callbackId);
        });
        break;
    }
    default:
        break;
    }
}
