#include "meshlink/handler/sensorbinaryhandler.h"
#include "meshlink/logging.h"

#include "meshlink/commandClass/sensorbinary.h"
#include "meshlink/commandclasses.h"
#include "meshlink/node.h"

#include <QDebug>
#include <QPointer>
#include <QVariantMap>

namespace Meshlink
{

namespace
{
    const QString keySupported = QStringLiteral("supportedSensors");
}

SensorBinaryHandler::SensorBinaryHandler(QWeakPointer<Node> node)
    : ICommandClassHandler(node)
{
}

QString SensorBinaryHandler::name() const
{
    return tr("Binary Sensor");
}

QString SensorBinaryHandler::sensorTypeName(quint8 type)
{
    switch (type) {
    case 0:
        return tr("Reserved");
    case 1:
        return tr("General Purpose");
    case 2:
        return tr("Smoke");
    case 3:
        return tr("CO");
    case 4:
        return tr("CO2");
    case 5:
        return tr("Heat");
    case 6:
        return tr("Water");
    case 7:
        return tr("Freeze");
    case 8:
        return tr("Tamper");
    case 9:
        return tr("Aux");
    case 10:
        return tr("Door/Window");
    case 11:
        return tr("Tilt");
    case 12:
        return tr("Motion");
    case 13:
        return tr("Glass Break");
    default:
        return tr("Unknown %1").arg(type);
    }
}

// A version still to be learnt reads as 255 (the low byte of 65535): the two-value form.
quint8 SensorBinaryHandler::classVersion() const
{
    const QSharedPointer<Node> n = node();
    return n ? quint8(n->commandClassVersion(commandClassId())) : 0;
}

void SensorBinaryHandler::start()
{
    ICommandClassHandler::start();
    const QSharedPointer<Node> n = node();
    if (!n)
        return;
    const QVariantList stored = n->specificHandlerData(commandClassId()).toMap().value(keySupported).toList();
    for (const QVariant& v : stored)
        m_supportedSensors.append(quint8(v.toInt()));
    if (!m_supportedSensors.isEmpty()) {
        onPoll();
        return;
    }
    const quint8 version = classVersion();
    if (version >= 2) {
        getSupported();
        return;
    }
    m_supportedSensors.append(0);
    // Without a known version the list is rebuilt at every start, so it is not kept.
    if (version == 1)
        saveSettings();
    emit supportedSensorsChanged();
    onPoll();
}

void SensorBinaryHandler::onPoll()
{
    const QList<quint8> types = m_supportedSensors;
    for (quint8 type : types)
        get(type);
}

void SensorBinaryHandler::getSupported()
{
    const QSharedPointer<Node> n = node();
    if (!n)
        return;
    QPointer<SensorBinaryHandler> self(this);
    queueCommandEx(
        n->nodeId(), n->endPointId(), CommandClass::SensorBinary::supportedGet(),
        CommandClassId::SensorBinary, 0x04,
        [self](bool ok, const QByteArray& reply) {
            QList<quint8> types;
            if (!self || !ok || !CommandClass::SensorBinary::parseSupportedReport(reply, types))
                return;
            self->m_supportedSensors = types;
            self->saveSettings();
            emit self->supportedSensorsChanged();
            self->onPoll();
        },
        5, -1);
}

void SensorBinaryHandler::get(quint8 type)
{
    const QSharedPointer<Node> n = node();
    if (!n)
        return;
    QPointer<SensorBinaryHandler> self(this);
    queueCommandEx(
        n->nodeId(), n->endPointId(), CommandClass::SensorBinary::get(type), CommandClassId::SensorBinary,
        0x03,
        [self](bool ok, const QByteArray& reply) {
            quint8 sensor = 0;
            quint8 value = 0;
            if (self && ok && self->parse(reply, sensor, value))
                self->setValue(sensor, value);
        },
        5, -1);
}

bool SensorBinaryHandler::parse(const QByteArray& payload, quint8& type, quint8& value) const
{
    if (classVersion() <= 1) {
        type = 0;
        return CommandClass::SensorBinary::parseReport(payload, value);
    }
    return CommandClass::SensorBinary::parseReport(payload, value, type);
}

bool SensorBinaryHandler::onCommand(CommandPtr command)
{
    return command && received(command->data());
}

bool SensorBinaryHandler::received(const QByteArray& payload)
{
    quint8 type = 0;
    quint8 value = 0;
    const bool ok = parse(payload, type, value);
    qCDebug(lcMeshlink).noquote() << QStringLiteral("SensorBinaryHandler::received / ") << int(type)
                                  << int(value) << ok << int(classVersion()) << payload.toHex();
    if (!ok)
        return false;
    m_valid = true;
    setValue(type, value);
    return true;
}

void SensorBinaryHandler::setValue(quint8 type, quint8 value)
{
    const auto it = m_values.constFind(type);
    if (it != m_values.constEnd() && it.value() == value)
        return;
    m_values.insert(type, value);
    emit sensorChanged(type, value);
}

void SensorBinaryHandler::saveSettings()
{
    const QSharedPointer<Node> n = node();
    if (!n)
        return;
    QVariantList list;
    for (quint8 t : qAsConst(m_supportedSensors))
        list << int(t);
    n->setSpecificHandlerData(commandClassId(), QVariantMap { { keySupported, list } });
}

} // namespace Meshlink
