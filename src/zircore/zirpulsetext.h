#pragma once

#include <QList>
#include <QString>
#include <QVector>

// Pulse values as they travel in proxy messages: lower-case hexadecimal, one blank between.
class ZIRPulseText
{
public:
    static QString write(const QVector<quint16>& pulses);
    static QString write(const QList<quint16>& pulses);
    // Splits at single blanks and keeps what reads as hexadecimal (low 16 bits); the rest is dropped.
    static QVector<quint16> read(const QString& text);
};
