#include "proxyzirmanager.h"

#include "zirpulsetext.h"

#include "zircorelogging.h"
#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMetaType>
#include <QUuid>

namespace
{

uchar byteOf(const QJsonObject& message, const char* key)
{
    return uchar(message.value(QLatin1String(key)).toInt() & 0xFF);
}

} // namespace

ProxyZIRManager::ProxyZIRManager(bool first, bool second, QObject* parent)
    : IZIRManager(first, second, parent)
    , m_uuid(QUuid::createUuid().toString())
{
    qRegisterMetaType<QVector<quint16>>("QVector<quint16>");
    qRegisterMetaType<QList<quint16>>("QList<quint16>");
}

// Pending list callbacks are dropped uncalled.
ProxyZIRManager::~ProxyZIRManager() = default;

void ProxyZIRManager::init()
{
    request(QJsonObject { { QStringLiteral("command"), 1 } });
    request(QJsonObject { { QStringLiteral("command"), 2 } });
}

void ProxyZIRManager::request(QJsonObject message)
{
    message.insert(QStringLiteral("uuid"), m_uuid);
    emit outbound(QJsonDocument(message).toJson(QJsonDocument::Indented));
}

bool ProxyZIRManager::sendIr(QString serial, uchar bitmask, uchar repeats, QString ccf)
{
    request(QJsonObject { { QStringLiteral("command"), 3 }, { QStringLiteral("serial"), serial },
        { QStringLiteral("bitmask"), int(bitmask) }, { QStringLiteral("repeats"), int(repeats) },
        { QStringLiteral("ccf"), ccf } });
    return true;
}

bool ProxyZIRManager::stopIr(QString serial)
{
    request(QJsonObject { { QStringLiteral("command"), 4 }, { QStringLiteral("serial"), serial } });
    return true;
}

bool ProxyZIRManager::learn(const QString& serial)
{
    request(QJsonObject { { QStringLiteral("command"), 5 }, { QStringLiteral("serial"), serial } });
    return true;
}

bool ProxyZIRManager::cancelLearn(const QString& serial)
{
    request(QJsonObject { { QStringLiteral("command"), 6 }, { QStringLiteral("serial"), serial } });
    return true;
}

bool ProxyZIRManager::setKeyboard(const QString& serial, uchar k1, uchar k2, uchar k3, uchar k4)
{
    request(QJsonObject { { QStringLiteral("command"), 17 }, { QStringLiteral("serial"), serial },
        { QStringLiteral("k1"), int(k1) }, { QStringLiteral("k2"), int(k2) },
        { QStringLiteral("k3"), int(k3) }, { QStringLiteral("k4"), int(k4) } });
    return true;
}

void ProxyZIRManager::refresh()
{
    request(QJsonObject { { QStringLiteral("command"), 16 } });
}

QStringList ProxyZIRManager::getZIRList() const
{
    return m_zir1Serials + m_zir4Serials;
}

QStringList ProxyZIRManager::getZIR1List() const
{
    return m_zir1Serials;
}

QStringList ProxyZIRManager::getZIR4List() const
{
    return m_zir4Serials;
}

void ProxyZIRManager::requestList(int command, std::function<void(const QStringList&)> callback)
{
    ++m_requestId;
    m_callbacks.insert(m_requestId, callback);
    request(QJsonObject {
        { QStringLiteral("id"), QString::number(m_requestId) }, { QStringLiteral("command"), command } });
}

void ProxyZIRManager::getZIRListAsync(std::function<void(const QStringList&)> callback)
{
    requestList(0, callback);
}

void ProxyZIRManager::getZIR1ListAsync(std::function<void(const QStringList&)> callback)
{
    requestList(1, callback);
}

void ProxyZIRManager::getZIR4ListAsync(std::function<void(const QStringList&)> callback)
{
    requestList(2, callback);
}

uchar ProxyZIRManager::getHardwareRevision(const QString& serial)
{
    return m_revisions.value(serial, 0);
}

void ProxyZIRManager::inbound(QByteArray data)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError)
        return;
    const QJsonObject message = document.object();
    // Answers carry the asking proxy's uuid; events carry none and concern every proxy.
    if (message.contains(QStringLiteral("uuid"))
        && message.value(QStringLiteral("uuid")).toString() != m_uuid)
        return;

    const QString serial = message.value(QStringLiteral("serial")).toString();
    switch (message.value(QStringLiteral("command")).toInt()) {
    case 0:
        handleZIRList(message, 0);
        break;
    case 1:
        handleZIRList(message, 1);
        break;
    case 2:
        handleZIRList(message, 4);
        break;
    case 7:
        emit irHash(serial, message.value(QStringLiteral("hash")).toString());
        break;
    case 8:
        emit irRaw(serial, ZIRPulseText::read(message.value(QStringLiteral("raw")).toString()).toList());
        break;
    case 9:
        emit button(serial, byteOf(message, "button"), byteOf(message, "status"));
        break;
    case 10:
        emit sendFinished(serial, message.value(QStringLiteral("success")).toBool());
        break;
    case 11:
        onZir1Arrived(serial, byteOf(message, "revision"));
        emit zir1Arrived(serial, byteOf(message, "revision"));
        break;
    case 12:
        onZir1Removed(serial);
        emit zir1Removed(serial);
        break;
    case 13:
        onZir4Arrived(serial, byteOf(message, "revision"));
        emit zir4Arrived(serial, byteOf(message, "revision"));
        break;
    case 14:
        onZir4Removed(serial);
        emit zir4Removed(serial);
        break;
    case 15:
        emit learnRaw(serial, ZIRPulseText::read(message.value(QStringLiteral("pulses")).toString()),
            byteOf(message, "modulation"));
        break;
    case 18:
        handleRevision(message);
        break;
    default:
        qCDebug(lcZircore) << "ProxyZIRManager::inbound / unknown command";
        break;
    }
}

void ProxyZIRManager::handleZIRList(QJsonObject answer, int type)
{
    const quint64 id = answer.value(QStringLiteral("id")).toString().toULongLong();
    QStringList serials;
    if (answer.contains(QStringLiteral("zirs"))) {
        if (type == 1 || type == 0)
            m_zir1Serials.clear();
        if (type == 4 || type == 0)
            m_zir4Serials.clear();
        const QJsonArray zirs = answer.value(QStringLiteral("zirs")).toArray();
        for (const QJsonValue& value : zirs) {
            const QJsonObject zir = value.toObject();
            const QString serial = zir.value(QStringLiteral("serial")).toString();
            serials.append(serial);
            m_revisions.insert(serial, byteOf(zir, "revision"));
            const uchar kind = byteOf(zir, "type");
            if (kind == 1)
                m_zir1Serials.append(serial);
            else if (kind == 4)
                m_zir4Serials.append(serial);
        }
    } else {
        // An older hardware side sends only the serials text.
        serials
            = answer.value(QStringLiteral("serials")).toString().split(QLatin1Char(' '), Qt::KeepEmptyParts);
        if (type == 1)
            m_zir1Serials = serials;
        else if (type == 4)
            m_zir4Serials = serials;
    }

    const auto pending = m_callbacks.find(id);
    if (pending != m_callbacks.end()) {
        const std::function<void(const QStringList&)> callback = pending.value();
        m_callbacks.erase(pending);
        callback(serials);
    }
}

void ProxyZIRManager::handleRevision(QJsonObject answer)
{
    const QString serial = answer.value(QStringLiteral("serial")).toString();
    const uchar revision = byteOf(answer, "revision");
    m_revisions.insert(serial, revision);
    emit hardwareRevision(serial, revision);
}

void ProxyZIRManager::onZir1Arrived(QString serial, uchar revision)
{
    if (m_zir1Serials.contains(serial))
        return;
    m_zir1Serials.append(serial);
    m_revisions.insert(serial, revision);
}

void ProxyZIRManager::onZir4Arrived(QString serial, uchar revision)
{
    if (m_zir4Serials.contains(serial))
        return;
    m_zir4Serials.append(serial);
    m_revisions.insert(serial, revision);
}

void ProxyZIRManager::onZir1Removed(QString serial)
{
    m_zir1Serials.removeOne(serial);
}

void ProxyZIRManager::onZir4Removed(QString serial)
{
    m_zir4Serials.removeOne(serial);
}
