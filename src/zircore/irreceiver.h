#pragma once

#include "zirparser.h"

#include <QList>
#include <QString>

// Received infrared codes (packet 0x0A), collected over as many reports as the code needs.
class IRReceiver : public ZIRParser
{
    Q_OBJECT
public:
    explicit IRReceiver(QObject* parent);

    bool add(const unsigned char* data, unsigned int length) override;
    uchar packetType() override { return 0x0A; }
    void reset() override;

    // Fingerprint of a code that survives small timing differences between receptions.
    static QString hashOf(const QList<quint16>& words);

signals:
    void hash(QString hash);
    void raw(QList<quint16> pulses);

private:
    bool m_started = false;
    uchar m_expected = 0;
    QList<quint16> m_words;
};
