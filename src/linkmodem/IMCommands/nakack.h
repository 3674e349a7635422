#pragma once

#include "IMCommands/iimcommand.h"

// A host command that is only its code; the echo adds the acknowledgement byte.
class NakAck : public IIMCommand
{
    Q_OBJECT
    Q_PROPERTY(quint8 code READ code)
    Q_PROPERTY(bool ack READ ack)
public:
    explicit NakAck(quint8 code, QObject* parent = nullptr);

    quint8 code() const override { return m_code; }
    int parse(const QByteArray& frame) override;
    QByteArray toByteArray() const override;
    bool ack() const { return m_ack; }

private:
    quint8 m_code;
    bool m_ack = false;
};
