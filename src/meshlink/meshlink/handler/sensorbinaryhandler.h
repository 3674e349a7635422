#pragma once

#include "meshlink/handler/icommandclasshandler.h"

#include <QList>
#include <QMap>

namespace Meshlink
{

// Reads every sensor type of a Binary Sensor and keeps the last value byte of each.
class SensorBinaryHandler : public ICommandClassHandler
{
    Q_OBJECT
public:
    explicit SensorBinaryHandler(QWeakPointer<Node> node);

    const QList<quint8>& supportedSensors() const { return m_supportedSensors; }
    quint8 value(quint8 type) const { return m_values.value(type, 0); }
    bool isValid() const { return m_valid; }
    bool received(const QByteArray& payload);

    static QString sensorTypeName(quint8 type);

    void start() override;
    bool onCommand(Meshlink::CommandPtr command) override;
    QString name() const override;
    quint16 commandClassId() const override { return 0x30; }

public slots:
    void onPoll() override;

signals:
    void sensorChanged(uchar sensor, uchar value);
    void supportedSensorsChanged();

private:
    void getSupported();
    void get(quint8 type);
    void setValue(quint8 type, quint8 value);
    void saveSettings();
    bool parse(const QByteArray& payload, quint8& type, quint8& value) const;
    quint8 classVersion() const;

    QList<quint8> m_supportedSensors;
    QMap<quint8, quint8> m_values;
    bool m_valid = false;
};

} // namespace Meshlink
