#include "zirpulsetext.h"

#include <QStringList>

namespace
{

template <typename Container> QString writePulses(const Container& pulses)
{
    QString text;
    text.reserve(pulses.size() * 5);
    for (int i = 0; i < pulses.size(); ++i) {
        if (i > 0)
            text += QLatin1Char(' ');
        text += QString::number(uint(pulses.at(i)), 16);
    }
    return text;
}

} // namespace

QString ZIRPulseText::write(const QVector<quint16>& pulses)
{
    return writePulses(pulses);
}

QString ZIRPulseText::write(const QList<quint16>& pulses)
{
    return writePulses(pulses);
}

QVector<quint16> ZIRPulseText::read(const QString& text)
{
    QVector<quint16> pulses;
    const QStringList parts = text.split(QLatin1Char(' '), Qt::KeepEmptyParts);
    for (const QString& part : parts) {
        bool ok = false;
        const qulonglong value = part.toULongLong(&ok, 16);
        if (ok)
            pulses.append(quint16(value & 0xFFFF));
    }
    return pulses;
}
