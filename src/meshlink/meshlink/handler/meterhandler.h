#pragma once

#include "meshlink/handler/icommandclasshandler.h"

#include <QList>
#include <QMap>

namespace Meshlink
{

// Learns a meter's type, scales and whether it may be reset, reads it in every known scale and
// resets it on request. Only answers to its own requests are taken; nothing is persisted.
class MeterHandler : public ICommandClassHandler
{
    Q_OBJECT
public:
    explicit MeterHandler(QWeakPointer<Node> node);

    double value(quint8 scale) const { return m_values.value(scale, 0.0); }
    bool isValid() const { return m_valid; }
    quint8 meterType() const { return m_meterType; }
    bool resetAllowed() const { return m_resetAllowed; }
    QList<quint8> supportedScales() const { return m_supportedScales; }
    void reset();
    void get(uchar scale);

    static QString meterTypeName(quint8 type);
    static QString scaleName(quint8 meterType, quint8 scale);

    void start() override;
    bool onCommand(Meshlink::CommandPtr command) override;
    QString name() const override;
    quint16 commandClassId() const override { return 0x32; }

public slots:
    void onPoll() override;

signals:
    void meterTypeChanged(uchar meterType);
    void valuesChanged(uchar scale, double value);

private:
    void poll();
    void setValue(quint8 scale, double value);
    void setMeterType(uchar type);
    void supportedAnswer(int version, bool ok, const QByteArray& reply);
    void readAnswer(int version, bool ok, const QByteArray& reply);
    int classVersion() const;

    QMap<quint8, double> m_values;
    QList<quint8> m_supportedScales;
    quint8 m_meterType = 0xFF;
    bool m_resetAllowed = false;
    bool m_valid = false;
};

} // namespace Meshlink
