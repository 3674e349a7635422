#include "proxycommandclasshandler.h"

#include "meshlink/handler/associationhandler.h"
#include "meshlink/handler/meterhandler.h"
#include "meshlink/handler/sensormultilevelhandler.h"
#include "meshlink/handler/switchallhandler.h"
#include "meshlink/handler/thermostatfanmodehandler.h"
#include "meshlink/handler/thermostatmodehandler.h"
#include "meshlink/handler/thermostatsetpointhandler.h"

#include "meshlink/logging.h"
#include <QDebug>

namespace
{
// Single bytes travel as qint8 and are read back unsigned.
quint8 readByte(QDataStream& stream)
{
    qint8 value = 0;
    stream >> value;
    return quint8(value);
}

void writeByte(QDataStream& stream, quint8 value)
{
    stream << qint8(value);
}

QList<quint8> readByteList(QDataStream& stream)
{
    const int count = readByte(stream);
    QList<quint8> list;
    for (int i = 0; i < count && stream.status() == QDataStream::Ok; ++i)
        list << readByte(stream);
    return list;
}

void writeByteList(QDataStream& stream, const QList<quint8>& list)
{
    writeByte(stream, quint8(list.size()));
    for (quint8 value : list)
        writeByte(stream, value);
}
} // namespace

ProxyCommandClassHandler::ProxyCommandClassHandler(quint8 nodeId, quint8 endPointId, QObject* parent)
    : QObject(parent)
    , m_nodeId(nodeId)
    , m_endPointId(endPointId)
{
}

void ProxyCommandClassHandler::readBase(QDataStream& stream, bool idAlreadyRead)
{
    if (!idAlreadyRead) {
        qint16 id = 0;
        stream >> id;
        m_commandClassId = quint16(id);
    }
    qint32 pollTimer = 0;
    stream >> m_name >> m_headerByte >> m_headerFlag >> m_pollOnWakeup >> m_pollOnSet >> pollTimer
        >> m_canPoll;
    m_pollTimer = pollTimer;
}

void ProxyCommandClassHandler::writeBase(QDataStream& stream)
{
    stream << qint16(m_commandClassId) << m_name << m_headerByte << m_headerFlag << m_pollOnWakeup
           << m_pollOnSet << qint32(m_pollTimer) << m_canPoll;
}

void ProxyCommandClassHandler::deserialize(QDataStream& stream, bool idAlreadyRead)
{
    readBase(stream, idAlreadyRead);
}

void ProxyCommandClassHandler::serialize(QDataStream& stream)
{
    writeBase(stream);
}

void ProxyCommandClassHandler::commit()
{
    emit updateHandler(m_nodeId, m_endPointId, m_commandClassId);
}

ProxyCommandClassHandlerPtr ProxyCommandClassHandler::create(
    quint8 nodeId, quint8 endPointId, quint16 commandClassId, QDataStream& stream, QObject* parent)
{
    ProxyCommandClassHandlerPtr mirror;
    switch (commandClassId) {
    case 0x27:
        mirror.reset(new ProxySwitchAllCCH(nodeId, endPointId, parent));
        break;
    case 0x31:
        mirror.reset(new ProxySensorMultiLevelCCH(nodeId, endPointId, parent));
        break;
    case 0x32:
        mirror.reset(new ProxyMeterCCH(nodeId, endPointId, parent));
        break;
    case 0x40:
        mirror.reset(new ProxyThermostatModeCCH(nodeId, endPointId, parent));
        break;
    case 0x43:
        mirror.reset(new ProxyThermostatSetpointCCH(nodeId, endPointId, parent));
        break;
    case 0x44:
        mirror.reset(new ProxyThermostatFanModeCCH(nodeId, endPointId, parent));
        break;
    case 0x85:
        mirror.reset(new ProxyAssociationHandler(nodeId, endPointId, parent));
        break;
    default:
        mirror.reset(new ProxyCommandClassHandler(nodeId, endPointId, parent));
        break;
    }
    mirror->m_commandClassId = commandClassId;
    mirror->deserialize(stream, true);
    return mirror;
}

void ProxyCommandClassHandler::serializeHandler(Meshlink::ICommandClassHandler* handler, QDataStream& stream)
{
    stream << qint16(handler->commandClassId()) << handler->name() << qint8(1) << true
           << handler->pollOnWakeup() << handler->pollOnSet() << qint32(handler->pollTimer())
           << handler->canPoll();
    switch (handler->commandClassId()) {
    case 0x27:
        ProxySwitchAllCCH::serializeSpecific(handler, stream);
        break;
    case 0x31:
        ProxySensorMultiLevelCCH::serializeSpecific(handler, stream);
        break;
    case 0x32:
        ProxyMeterCCH::serializeSpecific(handler, stream);
        break;
    case 0x40:
        ProxyThermostatModeCCH::serializeSpecific(handler, stream);
        break;
    case 0x43:
        ProxyThermostatSetpointCCH::serializeSpecific(handler, stream);
        break;
    case 0x44:
        ProxyThermostatFanModeCCH::serializeSpecific(handler, stream);
        break;
    case 0x85:
        ProxyAssociationHandler::serializeSpecific(handler, stream);
        break;
    default:
        break;
    }
}

void ProxyCommandClassHandler::applyToHandler(Meshlink::ICommandClassHandler* handler, QDataStream& stream)
{
    qint16 id = 0;
    QString name;
    qint8 headerByte = 0;
    bool headerFlag = false;
    bool pollOnWakeup = false;
    bool pollOnSet = false;
    qint32 pollTimer = 0;
    bool canPoll = false;
    stream >> id >> name >> headerByte >> headerFlag >> pollOnWakeup >> pollOnSet >> pollTimer >> canPoll;
    if (stream.status() != QDataStream::Ok) {
        qCDebug(lcMeshlink) << "ProxyCommandClassHandler::applyToHandler / record too short.";
        return;
    }
    handler->setPollOnSet(pollOnSet);
    handler->setPollOnWakeup(pollOnWakeup);
    handler->setPollTimer(pollTimer);
    switch (quint16(id)) {
    case 0x27:
        ProxySwitchAllCCH::deserializeSpecific(handler, stream);
        break;
    case 0x85:
        ProxyAssociationHandler::deserializeSpecific(handler, stream);
        break;
    default:
        break;
    }
}

void ProxySwitchAllCCH::deserialize(QDataStream& stream, bool idAlreadyRead)
{
    readBase(stream, idAlreadyRead);
    m_mode = readByte(stream);
}

void ProxySwitchAllCCH::serialize(QDataStream& stream)
{
    writeBase(stream);
    qCDebug(lcMeshlink) << "FRONTEND - sending mode " << m_mode;
    writeByte(stream, m_mode);
}

void ProxySwitchAllCCH::serializeSpecific(Meshlink::ICommandClassHandler* handler, QDataStream& stream)
{
    auto* switchAll = qobject_cast<Meshlink::SwitchAllHandler*>(handler);
    if (!switchAll)
        return;
    writeByte(stream, switchAll->mode());
}

void ProxySwitchAllCCH::deserializeSpecific(Meshlink::ICommandClassHandler* handler, QDataStream& stream)
{
    auto* switchAll = qobject_cast<Meshlink::SwitchAllHandler*>(handler);
    if (!switchAll)
        return;
    const quint8 mode = readByte(stream);
    if (stream.status() != QDataStream::Ok)
        return;
    switchAll->setMode(mode);
    qCDebug(lcMeshlink) << "BACKEND - Setting to mode: " << mode;
}

void ProxySensorMultiLevelCCH::deserialize(QDataStream& stream, bool idAlreadyRead)
{
    readBase(stream, idAlreadyRead);
    m_supportedScales.clear();
    const int types = readByte(stream);
    for (int i = 0; i < types && stream.status() == QDataStream::Ok; ++i) {
        const quint8 type = readByte(stream);
        m_supportedScales.insert(type, readByteList(stream));
        m_selectedScales.insert(type, readByte(stream));
        double value = 0;
        stream >> value;
        m_values.insert(type, value);
    }
}

void ProxySensorMultiLevelCCH::serialize(QDataStream& stream)
{
    writeBase(stream);
    writeByte(stream, quint8(m_supportedScales.size()));
    for (auto it = m_supportedScales.cbegin(); it != m_supportedScales.cend(); ++it) {
        writeByte(stream, it.key());
        writeByteList(stream, it.value());
        writeByte(stream, selectedScale(it.key()));
        stream << value(it.key());
    }
}

void ProxySensorMultiLevelCCH::serializeSpecific(Meshlink::ICommandClassHandler* handler, QDataStream& stream)
{
    auto* sensor = qobject_cast<Meshlink::SensorMultiLevelHandler*>(handler);
    if (!sensor) {
        qCDebug(lcMeshlink)
            << "ProxySensorMultiLevelCCH::serializeSpecific / could not cast to SensorMultiLevelHandler";
        return;
    }
    const QMap<quint8, QList<quint8>> scales = sensor->supportedScales();
    writeByte(stream, quint8(scales.size()));
    for (auto it = scales.cbegin(); it != scales.cend(); ++it) {
        writeByte(stream, it.key());
        writeByteList(stream, it.value());
        writeByte(stream, sensor->selectedScale(it.key()));
        stream << sensor->value(it.key());
    }
}

void ProxyMeterCCH::deserialize(QDataStream& stream, bool idAlreadyRead)
{
    readBase(stream, idAlreadyRead);
    m_supportedScales = readByteList(stream);
    m_meterType = readByte(stream);
}

void ProxyMeterCCH::serialize(QDataStream& stream)
{
    writeBase(stream);
    writeByteList(stream, m_supportedScales);
    writeByte(stream, m_meterType);
}

void ProxyMeterCCH::serializeSpecific(Meshlink::ICommandClassHandler* handler, QDataStream& stream)
{
    auto* meter = qobject_cast<Meshlink::MeterHandler*>(handler);
    if (!meter)
        return;
    writeByteList(stream, meter->supportedScales());
    writeByte(stream, meter->meterType());
}

void ProxySupportedModesBase::deserialize(QDataStream& stream, bool idAlreadyRead)
{
    readBase(stream, idAlreadyRead);
    m_supportedModes = readByteList(stream);
}

void ProxySupportedModesBase::serialize(QDataStream& stream)
{
    writeBase(stream);
    writeByteList(stream, m_supportedModes);
}

void ProxySupportedModesBase::writeModes(const QList<quint8>& modes, QDataStream& stream)
{
    writeByteList(stream, modes);
}

template <class T>
void ProxySupportedModes<T>::serializeSpecific(Meshlink::ICommandClassHandler* handler, QDataStream& stream)
{
    auto* real = qobject_cast<T*>(handler);
    if (!real)
        return;
    writeModes(real->supportedModes(), stream);
}

template class ProxySupportedModes<Meshlink::ThermostatModeHandler>;
template class ProxySupportedModes<Meshlink::ThermostatSetpointHandler>;
template class ProxySupportedModes<Meshlink::ThermostatFanModeHandler>;

void ProxyAssociationHandler::deserialize(QDataStream& stream, bool idAlreadyRead)
{
    readBase(stream, idAlreadyRead);
    m_maxGroups = readByte(stream);
    for (int g = 1; g <= m_maxGroups; ++g)
        m_maxNodes.insert(quint8(g), readByte(stream));
    for (int g = 1; g <= m_maxGroups && stream.status() == QDataStream::Ok; ++g)
        m_nodes.insert(quint8(g), readByteList(stream));
}

void ProxyAssociationHandler::serialize(QDataStream& stream)
{
    writeBase(stream);
    writeByte(stream, m_maxGroups);
    for (int g = 1; g <= m_maxGroups; ++g)
        writeByte(stream, maxNodes(quint8(g)));
    for (int g = 1; g <= m_maxGroups; ++g)
        writeByteList(stream, nodes(quint8(g)));
}

void ProxyAssociationHandler::serializeSpecific(Meshlink::ICommandClassHandler* handler, QDataStream& stream)
{
    auto* association = qobject_cast<Meshlink::AssociationHandler*>(handler);
    if (!association) {
        qCDebug(lcMeshlink)
            << "ProxyAssociationHandler::serializeSpecific / could not cast to AssociationHandler";
        return;
    }
    const quint8 groups = association->maxGroups();
    writeByte(stream, groups);
    for (int g = 1; g <= groups; ++g)
        writeByte(stream, association->maxNodes(quint8(g)));
    for (int g = 1; g <= groups; ++g)
        writeByteList(stream, association->nodes(quint8(g)));
}

void ProxyAssociationHandler::deserializeSpecific(
    Meshlink::ICommandClassHandler* handler, QDataStream& stream)
{
    auto* association = qobject_cast<Meshlink::AssociationHandler*>(handler);
    if (!association) {
        qCDebug(lcMeshlink)
            << "ProxyAssociationHandler::deserializeSpecific / could not cast to AssociationHandler";
        return;
    }
    const int recordGroups = readByte(stream);
    for (int g = 1; g <= recordGroups; ++g)
        readByte(stream);
    // Only the groups the record holds are applied: a group it lacks is not an empty list, and a
    // list that runs past the end of the record is not sent.
    const int groups = qMin(recordGroups, int(association->maxGroups()));
    for (int g = 1; g <= groups; ++g) {
        const int count = readByte(stream);
        QList<uchar> list;
        for (int i = 0; i < count; ++i)
            list << readByte(stream);
        if (stream.status() != QDataStream::Ok)
            return;
        if (list != association->nodes(quint8(g)))
            association->set(uchar(g), list);
    }
}
