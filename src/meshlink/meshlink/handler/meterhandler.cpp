#include "meshlink/handler/meterhandler.h"
#include "meshlink/logging.h"

#include "meshlink/commandClass/meter.h"
#include "meshlink/commandclasses.h"
#include "meshlink/node.h"

#include <QDebug>
#include <QPointer>

namespace Meshlink
{

namespace
{
    double scaled(qint32 raw, quint8 precision)
    {
        double value = double(raw);
        for (int p = precision; p > 0; --p)
            value /= 10.0;
        return value;
    }
}

MeterHandler::MeterHandler(QWeakPointer<Node> node)
    : ICommandClassHandler(node)
{
}

QString MeterHandler::name() const
{
    return tr("Meter");
}

QString MeterHandler::meterTypeName(quint8 type)
{
    switch (type) {
    case 1:
        return tr("Electric Meter");
    case 2:
        return tr("Gas Meter");
    case 3:
        return tr("Water Meter");
    default:
        return tr("Unknown Meter");
    }
}

QString MeterHandler::scaleName(quint8 meterType, quint8 scale)
{
    switch (meterType) {
    case 1:
        switch (scale) {
        case 0:
            return tr("kWh");
        case 1:
            return tr("kVAh");
        case 2:
            return tr("W");
        case 3:
            return tr("pulses");
        case 4:
            return tr("V");
        case 5:
            return tr("A");
        case 6:
            return tr("power factor");
        default:
            return QStringLiteral("Unknown Electric ") + QString::number(scale);
        }
    case 2:
        switch (scale) {
        case 0:
            return tr("Cubic Meters");
        case 1:
            return tr("Cubic Feet");
        case 3:
            return tr("Pulse Count");
        default:
            return QStringLiteral("Unknown Gas ") + QString::number(scale);
        }
    case 3:
        switch (scale) {
        case 0:
            return tr("Cubic Meters");
        case 1:
            return tr("Cubic Feet");
        case 2:
            return tr("US Gallons");
        case 3:
            return tr("Pulse Count");
        default:
            return QStringLiteral("Unknown Water ") + QString::number(scale);
        }
    default:
        return QStringLiteral("Unknown meter type ") + QString::number(meterType);
    }
}

// The version is read again on every use; one still to be learnt (-1) reads as 65535.
int MeterHandler::classVersion() const
{
    const QSharedPointer<Node> n = node();
    return n ? int(quint16(n->commandClassVersion(commandClassId()))) : 0;
}

void MeterHandler::start()
{
    ICommandClassHandler::start();
    const QSharedPointer<Node> n = node();
    if (!n)
        return;
    const int version = classVersion();
    qCDebug(lcMeshlink).noquote() << QStringLiteral("MeterHandler::init") << version;
    if (version <= 1) {
        poll();
        return;
    }
    if (version > 3)
        return;
    QPointer<MeterHandler> self(this);
    queueCommandEx(
        n->nodeId(), n->endPointId(), CommandClass::Meter::supportedGet(), CommandClassId::Meter, 0x04,
        [self, version](bool ok, const QByteArray& reply) {
            if (self)
                self->supportedAnswer(version, ok, reply);
        },
        5, -1);
}

void MeterHandler::supportedAnswer(int version, bool ok, const QByteArray& reply)
{
    bool resetAllowed = false;
    quint8 type = 0;
    QList<quint8> scales;
    if (version == 2) {
        if (!ok) {
            qCDebug(lcMeshlink).noquote() << QStringLiteral(" MeterHandler::start / failed");
            return;
        }
        if (CommandClass::Meter::parseSupportedReport(reply, resetAllowed, type, scales)) {
            qCDebug(lcMeshlink).noquote()
                << QStringLiteral(" MeterHandler::start / ") << int(type) << resetAllowed << scales;
            m_supportedScales = scales;
            m_resetAllowed = resetAllowed;
            setMeterType(type);
        } else {
            qCDebug(lcMeshlink).noquote() << QStringLiteral(" MeterHandler::start / parse failed");
        }
    } else {
        if (!ok)
            return;
        if (CommandClass::Meter::parseSupportedReportV3(reply, resetAllowed, type, scales)) {
            m_supportedScales = scales;
            m_resetAllowed = resetAllowed;
            setMeterType(type);
        }
    }
    poll();
}

void MeterHandler::onPoll()
{
    poll();
}

void MeterHandler::poll()
{
    // Polling reads the low byte of the version, as the reads themselves do.
    const int version = classVersion() & 0xFF;
    if (version < 2) {
        get(0);
        return;
    }
    const QList<quint8> scales = m_supportedScales;
    for (quint8 scale : scales)
        get(scale);
}

void MeterHandler::get(uchar scale)
{
    const QSharedPointer<Node> n = node();
    if (!n)
        return;
    const int version = classVersion() & 0xFF;
    if (version > 3) {
        qCDebug(lcMeshlink).noquote() << QStringLiteral("Unsupported Version of meter command ") << version
                                      << QStringLiteral(" on node ") << int(n->nodeId());
        return;
    }
    QByteArray payload;
    if (version <= 1)
        payload = CommandClass::Meter::get();
    else if (version == 2)
        payload = CommandClass::Meter::getV2(scale);
    else
        payload = CommandClass::Meter::getV3(scale);
    QPointer<MeterHandler> self(this);
    queueCommandEx(
        n->nodeId(), n->endPointId(), payload, CommandClassId::Meter, 0x02,
        [self, version](bool ok, const QByteArray& reply) {
            if (self)
                self->readAnswer(version, ok, reply);
        },
        5, -1);
}

void MeterHandler::readAnswer(int version, bool ok, const QByteArray& reply)
{
    if (!ok)
        return;
    quint8 type = 0;
    quint8 precision = 0;
    quint8 scale = 0;
    quint8 size = 0;
    qint32 raw = 0;
    quint8 rateType = 0;
    quint16 deltaTime = 0;
    qint32 previous = 0;
    bool parsed = false;
    if (version <= 1)
        parsed = CommandClass::Meter::parseReport(reply, type, precision, scale, size, raw);
    else if (version == 2)
        parsed = CommandClass::Meter::parseReportV2(
            reply, rateType, type, precision, scale, size, raw, deltaTime, previous);
    else
        parsed = CommandClass::Meter::parseReportV3(
            reply, rateType, type, precision, scale, size, raw, deltaTime, previous);
    if (parsed) {
        if (!m_supportedScales.contains(scale))
            m_supportedScales.append(scale);
        setValue(scale, scaled(raw, precision));
        setMeterType(type);
        m_valid = true;
    }
}

bool MeterHandler::onCommand(CommandPtr)
{
    // Only answers to the handler's own reads count; unsolicited reports are dropped.
    return false;
}

void MeterHandler::setValue(quint8 scale, double value)
{
    const auto it = m_values.constFind(scale);
    if (it != m_values.constEnd() && it.value() == value)
        return;
    m_values.insert(scale, value);
    emit valuesChanged(scale, value);
}

void MeterHandler::setMeterType(uchar type)
{
    if (type != m_meterType) {
        m_meterType = type;
        emit meterTypeChanged(type);
    }
    qCDebug(lcMeshlink).noquote() << QStringLiteral("MeterHandler::setMeterType / ") << meterTypeName(type);
}

void MeterHandler::reset()
{
    if (!m_resetAllowed)
        return;
    const QSharedPointer<Node> n = node();
    if (!n)
        return;
    QWeakPointer<Node> weak = n;
    queueCommand(n->nodeId(), n->endPointId(), CommandClass::Meter::reset(), true, [weak](bool ok) {
        if (const QSharedPointer<Node> owner = weak.toStrongRef())
            owner->setStatus(ok ? Node::Responding : Node::NotResponding);
    });
}

} // namespace Meshlink
