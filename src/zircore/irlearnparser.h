#pragma once

#include "zirparser.h"

#include <QVector>

// Learned codes (packet 0x0C): pulse values and the modulation byte of one capture chunk.
class IRLearnParser : public ZIRParser
{
    Q_OBJECT
public:
    explicit IRLearnParser(QObject* parent);

    bool add(const unsigned char* data, unsigned int length) override;
    uchar packetType() override { return 0x0C; }
    void reset() override;

signals:
    void received(QVector<quint16> pulses, uchar modulation);

private:
    bool m_started = false;
    uchar m_modulation = 0;
    uchar m_expected = 0;
    QVector<quint16> m_pulses;
};
