#include "meshlink/handler/sensormultilevelhandler.h"
#include "meshlink/logging.h"

#include "meshlink/commandClass/sensormultilevel.h"
#include "meshlink/commandclasses.h"
#include "meshlink/node.h"

#include <QDebug>
#include <QPointer>
#include <QVariantMap>

namespace Meshlink
{

namespace
{
    const QString keySensors = QStringLiteral("sensors");
    const QString keySupportedScales = QStringLiteral("supportedScales");
    const QString keySelectedScale = QStringLiteral("selectedScale");

    double scaled(qint32 raw, quint8 precision)
    {
        double value = double(raw);
        for (int p = precision; p > 0; --p)
            value /= 10.0;
        return value;
    }
}

SensorMultiLevelHandler::SensorMultiLevelHandler(QWeakPointer<Node> node)
    : ICommandClassHandler(node)
{
}

QString SensorMultiLevelHandler::name() const
{
    return tr("Multi Level Sensor");
}

QString SensorMultiLevelHandler::sensorTypeName(quint8 type)
{
    switch (type) {
    case 1:
        return tr("Air Temperature");
    case 2:
        return tr("General Purpose");
    case 3:
        return tr("Luminance");
    case 4:
        return tr("Power");
    case 5:
        return tr("Relative Humidity");
    case 6:
        return tr("Velocity");
    case 7:
        return tr("Direction");
    case 8:
        return tr("Atmospheric Pressure");
    case 9:
        return tr("Barometric Pressure");
    case 10:
        return tr("Solar Radiation");
    case 11:
        return tr("Dew Point");
    case 12:
        return tr("Rain Rate");
    case 13:
        return tr("Tide Level");
    case 14:
        return tr("Weight");
    case 15:
        return tr("Voltage");
    case 16:
        return tr("Current");
    case 17:
        return tr("CO2 Level");
    case 18:
        return tr("Air Flow");
    case 19:
        return tr("Air Tank Capacity");
    case 20:
        return tr("Distance");
    case 21:
        return tr("Angle Position");
    case 22:
        return tr("Rotation");
    case 23:
        return tr("Water Temperature");
    case 24:
        return tr("Soil temperature");
    case 25:
        return tr("Seismic Intensity");
    case 26:
        return tr("Seismic Magnitude");
    case 27:
        return tr("Ultraviolet");
    case 28:
        return tr("Electrical Resistivity");
    case 29:
        return tr("Electrical Conductivity");
    case 30:
        return tr("Loudness");
    case 31:
        return tr("Moisture");
    default:
        return tr("Unknown Sensor %1").arg(type);
    }
}

QString SensorMultiLevelHandler::unitName(quint8 type, quint8 scale)
{
    // Texts of scales 0 to 3; an empty entry means the scale has no text of its own.
    const char* texts[4] = { nullptr, nullptr, nullptr, nullptr };
    switch (type) {
    case 1:
    case 11:
    case 23:
    case 24:
        texts[0] = QT_TR_NOOP("C");
        texts[1] = QT_TR_NOOP("F");
        break;
    case 2:
        texts[0] = QT_TR_NOOP("%");
        if (scale == 1)
            return QString();
        break;
    case 3:
        texts[0] = QT_TR_NOOP("%");
        texts[1] = QT_TR_NOOP("Lux");
        break;
    case 4:
        texts[0] = QT_TR_NOOP("W");
        texts[1] = QT_TR_NOOP("Btu/h");
        break;
    case 5:
        texts[0] = QT_TR_NOOP("%");
        texts[1] = QT_TR_NOOP("g/m3");
        break;
    case 6:
        texts[0] = QT_TR_NOOP("m/s");
        texts[1] = QT_TR_NOOP("Mph");
        break;
    case 7:
        texts[0] = QT_TR_NOOP("degrees");
        break;
    case 8:
    case 9:
        texts[0] = QT_TR_NOOP("kPa");
        texts[1] = QT_TR_NOOP("inches of mercury");
        break;
    case 10:
        texts[0] = QT_TR_NOOP("W/m2");
        break;
    case 12:
        texts[0] = QT_TR_NOOP("mm/h");
        texts[1] = QT_TR_NOOP("in/h");
        break;
    case 13:
        texts[0] = QT_TR_NOOP("m");
        texts[1] = QT_TR_NOOP("ft");
        break;
    case 14:
        texts[0] = QT_TR_NOOP("Kg");
        texts[1] = QT_TR_NOOP("pounds");
        break;
    case 15:
        texts[0] = QT_TR_NOOP("V");
        texts[1] = QT_TR_NOOP("mV");
        break;
    case 16:
        texts[0] = QT_TR_NOOP("A");
        texts[1] = QT_TR_NOOP("mA");
        break;
    case 17:
        texts[0] = QT_TR_NOOP("Ppm");
        break;
    case 18:
        texts[0] = QT_TR_NOOP("m3/h");
        texts[1] = QT_TR_NOOP("cfm");
        break;
    case 19:
        texts[0] = QT_TR_NOOP("l");
        texts[1] = QT_TR_NOOP("cbm");
        texts[2] = QT_TR_NOOP("gallons");
        break;
    case 20:
        texts[0] = QT_TR_NOOP("M");
        texts[1] = QT_TR_NOOP("CM");
        texts[2] = QT_TR_NOOP("Feet");
        break;
    case 21:
        texts[0] = QT_TR_NOOP("%");
        texts[1] = QT_TR_NOOP("Degrees relative north");
        texts[2] = QT_TR_NOOP("Degrees relative south");
        break;
    case 22:
        texts[0] = QT_TR_NOOP("rpm");
        texts[1] = QT_TR_NOOP("Hz");
        break;
    case 25:
        texts[0] = QT_TR_NOOP("Mercalli");
        texts[1] = QT_TR_NOOP("European Macroseismic");
        texts[2] = QT_TR_NOOP("Liedu");
        texts[3] = QT_TR_NOOP("Shindo");
        break;
    case 26:
        texts[0] = QT_TR_NOOP("Local (ML)");
        texts[1] = QT_TR_NOOP("Moment (MW)");
        texts[2] = QT_TR_NOOP("Surface wave (MS)");
        texts[3] = QT_TR_NOOP("Body wave (MB)");
        break;
    case 27:
        texts[0] = QT_TR_NOOP("UV Index");
        break;
    case 28:
        texts[0] = QT_TR_NOOP("Ohm meter");
        break;
    case 29:
        texts[0] = QT_TR_NOOP("siemens per metre");
        break;
    case 30:
        texts[0] = QT_TR_NOOP("dB");
        texts[1] = QT_TR_NOOP("dBA");
        break;
    case 31:
        texts[0] = QT_TR_NOOP("%");
        texts[1] = QT_TR_NOOP("volume water content");
        texts[2] = QT_TR_NOOP("Impedance kOhm");
        texts[3] = QT_TR_NOOP("Water activity");
        break;
    default:
        break;
    }
    if (scale < 4 && texts[scale])
        return tr(texts[scale]);
    return tr("Unknown Scale %1 for sensor type %2").arg(scale).arg(type);
}

const QList<quint8>& SensorMultiLevelHandler::scalesFor(quint8 type) const
{
    static const QList<quint8> none;
    const auto it = m_supportedScales.constFind(type);
    return it == m_supportedScales.constEnd() ? none : it.value();
}

void SensorMultiLevelHandler::start()
{
    ICommandClassHandler::start();
    loadSettings();
    const QSharedPointer<Node> n = node();
    if (!n)
        return;
    // A version still to be learnt (-1) reads as 65535 and takes the discovery road.
    m_version = quint16(n->commandClassVersion(commandClassId()));
    if (m_version < 5) {
        onPoll();
        return;
    }
    QPointer<SensorMultiLevelHandler> self(this);
    queueCommandEx(
        n->nodeId(), n->endPointId(), CommandClass::SensorMultiLevel::supportedGet(),
        CommandClassId::SensorMultilevel, 0x02,
        [self](bool ok, const QByteArray& reply) {
            if (self)
                self->sensorListReport(ok, reply);
        },
        5, -1);
}

void SensorMultiLevelHandler::onPoll()
{
    if (m_version < 5) {
        get(0, 0);
        return;
    }
    const QMap<quint8, quint8> selected = m_selectedScales;
    for (auto it = selected.constBegin(); it != selected.constEnd(); ++it)
        get(it.key(), it.value());
}

void SensorMultiLevelHandler::get(uchar sensorType, uchar scale)
{
    const QSharedPointer<Node> n = node();
    if (!n)
        return;
    qCDebug(lcMeshlink).noquote() << QStringLiteral("SensorMultiLevelHandler::get / ") << int(sensorType)
                                  << int(scale) << QStringLiteral(" node: ") << int(n->nodeId())
                                  << int(n->endPointId());
    const QByteArray payload = m_version < 5 ? CommandClass::SensorMultiLevel::get()
                                             : CommandClass::SensorMultiLevel::get(sensorType, scale);
    QPointer<SensorMultiLevelHandler> self(this);
    queueCommandEx(
        n->nodeId(), n->endPointId(), payload, CommandClassId::SensorMultilevel, 0x05,
        [self](bool ok, const QByteArray& reply) {
            if (!self || !ok)
                return;
            self->setNodeStatus(true);
            quint8 type = 0;
            quint8 precision = 0;
            quint8 reportScale = 0;
            qint32 raw = 0;
            if (!CommandClass::SensorMultiLevel::parseReport(reply, type, precision, reportScale, raw))
                return;
            const double reading = scaled(raw, precision);
            if (const QSharedPointer<Node> owner = self->node())
                qCDebug(lcMeshlink).noquote()
                    << QStringLiteral("SensorMultiLevelHandler::get / ") << int(type) << int(reportScale)
                    << reading << QStringLiteral(" node: ") << int(owner->nodeId())
                    << int(owner->endPointId());
            self->setValue(type, reading);
            self->addScale(type, reportScale);
        },
        5, -1);
}

bool SensorMultiLevelHandler::onCommand(CommandPtr command)
{
    setNodeStatus(true);
    if (!command)
        return false;
    quint8 type = 0;
    quint8 precision = 0;
    quint8 scale = 0;
    qint32 raw = 0;
    if (!CommandClass::SensorMultiLevel::parseReport(command->data(), type, precision, scale, raw))
        return false;
    const double reading = scaled(raw, precision);
    qCDebug(lcMeshlink).noquote() << QStringLiteral("SensorMultiLevelHandler::received / ") << int(type)
                                  << int(scale) << reading << QStringLiteral(" node: ")
                                  << int(command->nodeId()) << int(command->endPointId());
    setValue(type, reading);
    addScale(type, scale);
    // The node does not use the answer.
    return false;
}

void SensorMultiLevelHandler::sensorListReport(bool ok, const QByteArray& reply)
{
    if (!ok) {
        setNodeStatus(false);
        return;
    }
    setNodeStatus(true);
    QList<quint8> types;
    if (!CommandClass::SensorMultiLevel::parseSupportedReport(reply, types))
        return;
    qCDebug(lcMeshlink).noquote() << QStringLiteral("SensorMultiLevelHandler::sensorListReport / ") << types;
    const QSharedPointer<Node> n = node();
    if (!n)
        return;
    QPointer<SensorMultiLevelHandler> self(this);
    for (quint8 type : qAsConst(types)) {
        queueCommandEx(
            n->nodeId(), n->endPointId(), CommandClass::SensorMultiLevel::supportedScaleGet(type),
            CommandClassId::SensorMultilevel, 0x06,
            [self](bool ok, const QByteArray& reply) {
                if (self)
                    self->sensorScaleReport(ok, reply);
            },
            5, -1);
    }
}

void SensorMultiLevelHandler::sensorScaleReport(bool ok, const QByteArray& reply)
{
    if (!ok) {
        setNodeStatus(false);
        return;
    }
    setNodeStatus(true);
    quint8 type = 0;
    QList<quint8> scales;
    if (!CommandClass::SensorMultiLevel::parseSupportedScaleReport(reply, type, scales))
        return;
    qCDebug(lcMeshlink).noquote() << QStringLiteral("SensorMultiLevelHandler::sensorScaleReport / ")
                                  << int(type) << scales;
    if (scales.isEmpty())
        return;
    m_supportedScales.insert(type, scales);
    m_selectedScales.insert(type, scales.first());
    emit scaleChanged(type, scales.first());
    emit supportedScalesChanged();
    saveSettings();
}

void SensorMultiLevelHandler::addScale(quint8 type, quint8 scale)
{
    bool changed = false;
    QList<quint8>& scales = m_supportedScales[type];
    if (!scales.contains(scale)) {
        scales.append(scale);
        changed = true;
    }
    if (!m_selectedScales.contains(type))
        m_selectedScales.insert(type, scale);
    else if (!changed)
        return;
    emit scaleChanged(type, scale);
    emit supportedScalesChanged();
    saveSettings();
}

void SensorMultiLevelHandler::setValue(quint8 type, double value)
{
    const auto it = m_values.constFind(type);
    if (it == m_values.constEnd() || it.value() != value) {
        m_values.insert(type, value);
        emit valuesChanged(type, value);
    }
    m_valid = true;
}

void SensorMultiLevelHandler::setSelectedScale(quint8 type, quint8 scale)
{
    const auto it = m_supportedScales.constFind(type);
    if (it == m_supportedScales.constEnd() || !it.value().contains(scale) || selectedScale(type) == scale)
        return;
    m_selectedScales.insert(type, scale);
    get(type, scale);
    emit scaleChanged(type, scale);
}

bool SensorMultiLevelHandler::loadSettings()
{
    const QSharedPointer<Node> n = node();
    if (!n)
        return false;
    const QVariantMap map = n->specificHandlerData(commandClassId()).toMap();
    if (!map.contains(keySensors))
        return false;
    const QVariantMap sensors = map.value(keySensors).toMap();
    for (auto it = sensors.constBegin(); it != sensors.constEnd(); ++it) {
        const quint8 type = quint8(it.key().toInt());
        const QVariantMap entry = it.value().toMap();
        QList<quint8> scales;
        for (const QVariant& v : entry.value(keySupportedScales).toList())
            scales << quint8(v.toInt());
        m_supportedScales.insert(type, scales);
        m_selectedScales.insert(type, quint8(entry.value(keySelectedScale).toUInt()));
    }
    emit supportedScalesChanged();
    return true;
}

void SensorMultiLevelHandler::saveSettings()
{
    const QSharedPointer<Node> n = node();
    if (!n)
        return;
    QVariantMap sensors;
    for (auto it = m_supportedScales.constBegin(); it != m_supportedScales.constEnd(); ++it) {
        QVariantList scales;
        for (quint8 s : it.value())
            scales << int(s);
        sensors.insert(QString::number(it.key()),
            QVariantMap {
                { keySupportedScales, scales }, { keySelectedScale, uint(selectedScale(it.key())) } });
    }
    n->setSpecificHandlerData(commandClassId(), QVariantMap { { keySensors, sensors } });
}

void SensorMultiLevelHandler::setNodeStatus(bool responding)
{
    if (const QSharedPointer<Node> n = node())
        n->setStatus(responding ? Node::Responding : Node::NotResponding);
}

} // namespace Meshlink
