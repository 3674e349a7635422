#pragma once

#include "IMCommands/iimcommand.h"

// The modem did not take the last command (a bare 0x15, or the rare framed form).
class NAK : public IIMCommand
{
    Q_OBJECT
public:
    static const quint8 Code = 0x15;
    static const int Length = 3;

    explicit NAK(QObject* parent = nullptr);

    quint8 code() const override { return Code; }
    int parse(const QByteArray& frame) override;
    QByteArray toByteArray() const override { return QByteArray(); }

private:
    uchar m_value = 0; // byte 2 of the framed form; it carries no meaning
};
