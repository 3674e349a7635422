#pragma once

#include "meshlink/handler/icommandclasshandler.h"

#include <QList>
#include <QMap>

namespace Meshlink
{

// Reads the sensors of a Multilevel Sensor, keeps the last reading per sensor type and the
// scales each type offers, and one selected scale per type. Readings are kept as reported
// (precision applied), never converted between units.
class SensorMultiLevelHandler : public ICommandClassHandler
{
    Q_OBJECT
public:
    explicit SensorMultiLevelHandler(QWeakPointer<Node> node);

    double value(quint8 type) const { return m_values.value(type, 0.0); }
    const QMap<quint8, double>& values() const { return m_values; }
    bool isValid() const { return m_valid; }
    const QMap<quint8, QList<quint8>>& supportedScales() const { return m_supportedScales; }
    const QList<quint8>& scalesFor(quint8 type) const;
    quint8 selectedScale(quint8 type) const { return m_selectedScales.value(type, 0xFF); }
    void setSelectedScale(quint8 type, quint8 scale);
    void get(uchar sensorType, uchar scale);

    static QString sensorTypeName(quint8 type);
    static QString unitName(quint8 type, quint8 scale);

    void start() override;
    bool onCommand(Meshlink::CommandPtr command) override;
    QString name() const override;
    quint16 commandClassId() const override { return 0x31; }

public slots:
    void onPoll() override;

signals:
    void valuesChanged(uchar sensorType, double value);
    void scaleChanged(uchar sensorType, uchar scale);
    void supportedScalesChanged();

private:
    void sensorListReport(bool ok, const QByteArray& reply);
    void sensorScaleReport(bool ok, const QByteArray& reply);
    void addScale(quint8 type, quint8 scale);
    void setValue(quint8 type, double value);
    bool loadSettings();
    void saveSettings();
    void setNodeStatus(bool responding);

    int m_version = 0;
    bool m_valid = false;
    QMap<quint8, QList<quint8>> m_supportedScales;
    QMap<quint8, quint8> m_selectedScales;
    QMap<quint8, double> m_values;
};

} // namespace Meshlink
