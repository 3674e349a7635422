#include "zirmanager.h"

#include "zir.h"
#include "zir1.h"
#include "zir4.h"
#include "zirpulsetext.h"

#include "zircorelogging.h"
#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMetaType>
#include <QMutex>
#include <QMutexLocker>
#include <QTimer>

namespace
{

const quint16 vendorId = 0x20A0;
const quint16 zir1ProductId = 0x413F;
const quint16 zir4ProductId = 0x4155;
// Release numbers from this one on answer the revision request.
const quint16 firstReleaseWithRevision = 16;

QSharedPointer<ZIR1> asZIR1(const QSharedPointer<ZIR>& zir)
{
    return zir && zir->isZIR1() ? zir.staticCast<ZIR1>() : QSharedPointer<ZIR1>();
}

QStringList sorted(QStringList list)
{
    list.sort(Qt::CaseSensitive);
    return list;
}

struct ProcessDefaults {
    QMutex mutex;
    ZIRHidBackendPtr backend;
    ZIRTimings timings;
};

ProcessDefaults& processDefaults()
{
    static ProcessDefaults defaults;
    return defaults;
}

} // namespace

void ZIRManager::setProcessDefaults(ZIRHidBackendPtr backend, const ZIRTimings& timings)
{
    ProcessDefaults& defaults = processDefaults();
    QMutexLocker lock(&defaults.mutex);
    defaults.backend = backend;
    defaults.timings = timings;
}

ZIRManager::ZIRManager(
    bool first, bool second, QObject* parent, ZIRHidBackendPtr backend, const ZIRTimings& timings)
    : IZIRManager(first, second, parent)
    , m_backend(backend)
    , m_timings(timings)
{
    if (!backend) {
        ProcessDefaults& defaults = processDefaults();
        QMutexLocker lock(&defaults.mutex);
        if (defaults.backend) {
            m_backend = defaults.backend;
            m_timings = defaults.timings;
        }
    }
    if (!m_backend)
        m_backend = ZIRHidBackend::system();
    qRegisterMetaType<QVector<quint16>>("QVector<quint16>");
    qRegisterMetaType<QList<quint16>>("QList<quint16>");

    // First, so that a waiting transceiver is announced before anything else hears of its revision.
    connect(this, &IZIRManager::hardwareRevision, this, &ZIRManager::proxySendRevision);
    connect(this, &IZIRManager::irHash, this, &ZIRManager::proxyIrHash);
    connect(this, &IZIRManager::irRaw, this, &ZIRManager::proxyIrRaw);
    connect(this, &IZIRManager::button, this, &ZIRManager::proxyButton);
    connect(this, &IZIRManager::sendFinished, this, &ZIRManager::proxySendFinished);
    connect(this, &IZIRManager::zir1Arrived, this, &ZIRManager::proxyZir1Arrived);
    connect(this, &IZIRManager::zir1Removed, this, &ZIRManager::proxyZir1Removed);
    connect(this, &IZIRManager::zir4Arrived, this, &ZIRManager::proxyZir4Arrived);
    connect(this, &IZIRManager::zir4Removed, this, &ZIRManager::proxyZir4Removed);
    connect(this, &IZIRManager::learnRaw, this, &ZIRManager::proxyLearnRaw);
}

ZIRManager::~ZIRManager()
{
    m_waiting.clear();
    // Destroying a transceiver stops and joins its worker; its last removal must not reach us.
    for (const QSharedPointer<ZIR>& zir : qAsConst(m_transceivers))
        disconnect(zir.data(), nullptr, this, nullptr);
    m_transceivers.clear();
}

void ZIRManager::start()
{
    if (m_started)
        return;
    auto timer = new QTimer(this);
    timer->setInterval(m_timings.discoveryIntervalMs);
    timer->setSingleShot(false);
    timer->start();
    connect(timer, &QTimer::timeout, this, &ZIRManager::refresh);
    m_started = true;
    refresh();
}

bool ZIRManager::sendIr(QString serial, uchar bitmask, uchar repeats, QString ccf)
{
    auto queueSend = [bitmask, repeats, ccf](const QSharedPointer<ZIR>& zir) {
        ZIR* target = zir.data();
        QMetaObject::invokeMethod(
            target, [target, bitmask, repeats, ccf] { target->sendIR(bitmask, repeats, ccf); },
            Qt::QueuedConnection);
    };
    if (serial.isEmpty()) {
        for (const QSharedPointer<ZIR>& zir : qAsConst(m_transceivers))
            queueSend(zir);
        return true;
    }
    const QSharedPointer<ZIR> zir = findZIR(serial);
    if (!zir)
        return false;
    queueSend(zir);
    return true;
}

bool ZIRManager::stopIr(QString serial)
{
    auto queueStop = [](const QSharedPointer<ZIR>& zir) {
        ZIR* target = zir.data();
        QMetaObject::invokeMethod(
            target, [target] { target->stopIR(); }, Qt::QueuedConnection);
    };
    if (serial.isEmpty()) {
        for (const QSharedPointer<ZIR>& zir : qAsConst(m_transceivers))
            queueStop(zir);
        return true;
    }
    const QSharedPointer<ZIR> zir = findZIR(serial);
    if (!zir)
        return false;
    queueStop(zir);
    return true;
}

// learn, cancelLearn and setKeyboard exist on a ZIR1 only; addressed to a ZIR4 they are
// accepted and do nothing.
bool ZIRManager::learn(const QString& serial)
{
    const QSharedPointer<ZIR> zir = findZIR(serial);
    if (!zir) {
        qCDebug(lcZircore) << "Could nto find ZIR for leaning with Seriual" << serial;
        return false;
    }
    if (ZIR1* target = asZIR1(zir).data())
        QMetaObject::invokeMethod(
            target, [target] { target->learn(); }, Qt::QueuedConnection);
    return true;
}

bool ZIRManager::cancelLearn(const QString& serial)
{
    const QSharedPointer<ZIR> zir = findZIR(serial);
    if (!zir) {
        qCDebug(lcZircore) << "Could not find ZIR with serial " << serial;
        return false;
    }
    if (ZIR1* target = asZIR1(zir).data())
        QMetaObject::invokeMethod(
            target, [target] { target->cancelLearn(); }, Qt::QueuedConnection);
    return true;
}

bool ZIRManager::setKeyboard(const QString& serial, uchar k1, uchar k2, uchar k3, uchar k4)
{
    const QSharedPointer<ZIR> zir = findZIR(serial);
    if (!zir) {
        qCDebug(lcZircore) << "Could not find ZIR with serial " << serial;
        return false;
    }
    if (ZIR1* target = asZIR1(zir).data())
        QMetaObject::invokeMethod(
            target, [target, k1, k2, k3, k4] { target->setKeyboard(k1, k2, k3, k4); }, Qt::QueuedConnection);
    return true;
}

QStringList ZIRManager::getZIRList() const
{
    QStringList list;
    for (const QSharedPointer<ZIR>& zir : m_transceivers)
        list.append(zir->serial());
    return sorted(list);
}

QStringList ZIRManager::getZIR1List() const
{
    QStringList list;
    for (const QSharedPointer<ZIR>& zir : m_transceivers) {
        if (zir->isZIR1())
            list.append(zir->serial());
    }
    return sorted(list);
}

QStringList ZIRManager::getZIR4List() const
{
    QStringList list;
    for (const QSharedPointer<ZIR>& zir : m_transceivers) {
        if (zir->isZIR4())
            list.append(zir->serial());
    }
    return sorted(list);
}

void ZIRManager::getZIRListAsync(std::function<void(const QStringList&)> callback)
{
    callback(getZIRList());
}

void ZIRManager::getZIR1ListAsync(std::function<void(const QStringList&)> callback)
{
    callback(getZIR1List());
}

void ZIRManager::getZIR4ListAsync(std::function<void(const QStringList&)> callback)
{
    callback(getZIR4List());
}

uchar ZIRManager::getHardwareRevision(const QString& serial)
{
    const QSharedPointer<ZIR> zir = findZIR(serial);
    return zir ? zir->getHardwareRevision() : uchar(0);
}

void ZIRManager::refresh()
{
    QStringList remaining = getZIRList();
    const QList<ZIRHidDeviceInfo> entries = m_backend->enumerate();
    for (const ZIRHidDeviceInfo& entry : entries) {
        // The keyboard collection of a transceiver is not the transceiver.
        if ((entry.usagePage == 1 && entry.usage == 6) || entry.vendorId != vendorId)
            continue;
        const QString serial = entry.serial;
        remaining.removeOne(serial);
        const bool interfaceOk = entry.interfaceNumber == 0 || entry.interfaceNumber == -1;
        if (!interfaceOk || findZIR(serial))
            continue;

        if (entry.productId == zir1ProductId) {
            QSharedPointer<ZIR1> zir(
                new ZIR1(entry.path, serial, entry.release, nullptr, m_backend, m_timings));
            if (!zir->isOpen())
                continue;
            ZIR1* source = zir.data();
            connect(source, &ZIR1::receiveIRHash, this, &IZIRManager::irHash, Qt::QueuedConnection);
            connect(source, &ZIR1::buttonPressed, this, &IZIRManager::button, Qt::QueuedConnection);
            connect(source, &ZIR1::sendFinished, this, &IZIRManager::sendFinished, Qt::QueuedConnection);
            connect(source, &ZIR1::learnRaw, this, &IZIRManager::learnRaw, Qt::QueuedConnection);
            connect(
                source, &ZIR1::hardwareRevision, this, &IZIRManager::hardwareRevision, Qt::QueuedConnection);
            connect(source, &ZIR::removed, this, &ZIRManager::zirRemoved, Qt::QueuedConnection);
            m_transceivers.append(zir);
            zir->startWorker();
            if (entry.release < firstReleaseWithRevision) {
                emit zir1Arrived(serial, 1);
            } else {
                // Announced when the revision report comes back.
                m_waiting.append(serial);
                zir->getHardwareVersionFromHardware();
            }
        } else if (entry.productId == zir4ProductId) {
            QSharedPointer<ZIR4> zir(new ZIR4(entry.path, serial, nullptr, m_backend, m_timings));
            if (!zir->isOpen()) {
                qCDebug(lcZircore) << "ZIR-4 load failed";
                continue;
            }
            ZIR4* source = zir.data();
            connect(source, &ZIR::removed, this, &ZIRManager::zirRemoved, Qt::QueuedConnection);
            connect(source, &ZIR4::sendFinished, this, &IZIRManager::sendFinished, Qt::QueuedConnection);
            m_transceivers.append(zir);
            zir->startWorker();
            emit zir4Arrived(serial, 1);
        }
    }

    for (const QString& serial : qAsConst(remaining)) {
        if (const QSharedPointer<ZIR> zir = findZIR(serial))
            zir->requestStop();
    }
}

void ZIRManager::zirRemoved(QString serial)
{
    qCDebug(lcZircore) << "ZIRManager::zirRemoved / " << serial;
    int index = -1;
    for (int i = 0; i < m_transceivers.size(); ++i) {
        if (m_transceivers.at(i)->serial() == serial) {
            index = i;
            break;
        }
    }
    if (index < 0)
        return;
    qCDebug(lcZircore) << "ZIRManager::zirRemoved / found zir to remove " << m_transceivers.size();
    const QSharedPointer<ZIR> zir = m_transceivers.takeAt(index);
    qCDebug(lcZircore) << "ZIRManager::zirRemoved / zir removed " << m_transceivers.size();
    if (zir->isZIR1()) {
        qCDebug(lcZircore) << "ZIRManager::zirRemoved / was a ZIR-1";
        emit zir1Removed(serial);
    }
    if (zir->isZIR4()) {
        qCDebug(lcZircore) << "ZIRManager::zirRemoved / was a ZIR-4";
        emit zir4Removed(serial);
    }
    // Leaving this scope drops the last reference: the worker is joined, the device closed.
}

QSharedPointer<ZIR> ZIRManager::findZIR(QString serial) const
{
    for (const QSharedPointer<ZIR>& zir : m_transceivers) {
        if (zir->serial() == serial)
            return zir;
    }
    return QSharedPointer<ZIR>();
}

// ---- proxy channel, hardware end ----

void ZIRManager::inbound(QByteArray data)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError)
        return;
    const QJsonObject request = document.object();
    const QString serial = request.value(QStringLiteral("serial")).toString();
    auto byte
        = [&request](const char* key) { return uchar(request.value(QLatin1String(key)).toInt() & 0xFF); };

    switch (request.value(QStringLiteral("command")).toInt()) {
    case 0:
        proxyZIRLIST(request, getZIRList());
        break;
    case 1:
        proxyZIRLIST(request, getZIR1List());
        break;
    case 2:
        proxyZIRLIST(request, getZIR4List());
        break;
    case 3:
        sendIr(serial, byte("bitmask"), byte("repeats"), request.value(QStringLiteral("ccf")).toString());
        break;
    case 4:
        stopIr(serial);
        break;
    case 5:
        learn(serial);
        break;
    case 6:
        cancelLearn(serial);
        break;
    case 16:
        refresh();
        break;
    case 17:
        setKeyboard(serial, byte("k1"), byte("k2"), byte("k3"), byte("k4"));
        break;
    default:
        break;
    }
}

void ZIRManager::proxyZIRLIST(QJsonObject request, QStringList serials)
{
    QJsonObject answer = request;
    answer.insert(QStringLiteral("serials"), serials.join(QLatin1Char(' ')));
    QJsonArray zirs;
    for (const QSharedPointer<ZIR>& zir : qAsConst(m_transceivers)) {
        if (!serials.contains(zir->serial(), Qt::CaseSensitive))
            continue;
        QJsonObject entry;
        entry.insert(QStringLiteral("type"), zir->isZIR1() ? 1 : 4);
        entry.insert(QStringLiteral("serial"), zir->serial());
        entry.insert(QStringLiteral("revision"), int(zir->getHardwareRevision()));
        zirs.append(entry);
    }
    answer.insert(QStringLiteral("zirs"), zirs);
    send(answer);
}

void ZIRManager::send(const QJsonObject& message)
{
    emit outbound(QJsonDocument(message).toJson(QJsonDocument::Indented));
}

void ZIRManager::proxyIrHash(QString serial, QString hash)
{
    send(QJsonObject { { QStringLiteral("command"), 7 }, { QStringLiteral("serial"), serial },
        { QStringLiteral("hash"), hash } });
}

void ZIRManager::proxyIrRaw(QString serial, QList<quint16> pulses)
{
    send(QJsonObject { { QStringLiteral("command"), 8 }, { QStringLiteral("serial"), serial },
        { QStringLiteral("raw"), ZIRPulseText::write(pulses) } });
}

void ZIRManager::proxyButton(QString serial, uchar button, uchar status)
{
    send(QJsonObject { { QStringLiteral("command"), 9 }, { QStringLiteral("serial"), serial },
        { QStringLiteral("button"), int(button) }, { QStringLiteral("status"), int(status) } });
}

void ZIRManager::proxySendFinished(QString serial, bool success)
{
    send(QJsonObject { { QStringLiteral("command"), 10 }, { QStringLiteral("serial"), serial },
        { QStringLiteral("success"), success } });
}

void ZIRManager::proxyZir1Arrived(QString serial, uchar revision)
{
    send(QJsonObject { { QStringLiteral("command"), 11 }, { QStringLiteral("serial"), serial },
        { QStringLiteral("revision"), int(revision) } });
}

void ZIRManager::proxyZir1Removed(QString serial)
{
    send(QJsonObject { { QStringLiteral("command"), 12 }, { QStringLiteral("serial"), serial } });
}

void ZIRManager::proxyZir4Arrived(QString serial, uchar revision)
{
    send(QJsonObject { { QStringLiteral("command"), 13 }, { QStringLiteral("serial"), serial },
        { QStringLiteral("revision"), int(revision) } });
}

void ZIRManager::proxyZir4Removed(QString serial)
{
    send(QJsonObject { { QStringLiteral("command"), 14 }, { QStringLiteral("serial"), serial } });
}

void ZIRManager::proxyLearnRaw(QString serial, QVector<quint16> pulses, uchar modulation)
{
    send(QJsonObject { { QStringLiteral("command"), 15 }, { QStringLiteral("serial"), serial },
        { QStringLiteral("pulses"), ZIRPulseText::write(pulses) },
        { QStringLiteral("modulation"), int(modulation) } });
}

void ZIRManager::proxySendRevision(QString serial, uchar revision)
{
    if (m_waiting.contains(serial)) {
        m_waiting.removeOne(serial);
        // A transceiver that left before its revision came is not announced.
        const QSharedPointer<ZIR> zir = findZIR(serial);
        if (!zir)
            return;
        if (zir->isZIR1())
            emit zir1Arrived(serial, revision);
        else
            emit zir4Arrived(serial, revision);
        return;
    }
    send(QJsonObject { { QStringLiteral("command"), 18 }, { QStringLiteral("serial"), serial },
        { QStringLiteral("revision"), int(revision) } });
}
