#pragma once

#include "IMCommands/iimcommand.h"

// Sends an X10 message on the power line.
class X10Send : public IIMCommand
{
    Q_OBJECT
    Q_PROPERTY(uchar rawX10 READ rawX10 WRITE setRawX10 NOTIFY rawX10Changed)
    Q_PROPERTY(uchar x10Flag READ x10Flag WRITE setX10Flag NOTIFY x10FlagChanged)
    Q_PROPERTY(bool ack READ ack)
public:
    static const quint8 Code = 0x63;
    static const int Length = 5;

    explicit X10Send(QObject* parent = nullptr);

    quint8 code() const override { return Code; }
    int parse(const QByteArray& frame) override;
    QByteArray toByteArray() const override;

    uchar rawX10() const { return m_rawX10; }
    uchar x10Flag() const { return m_x10Flag; }
    void setRawX10(uchar value);
    void setX10Flag(uchar value);
    bool ack() const { return m_ack; }

signals:
    void rawX10Changed();
    void x10FlagChanged();

private:
    uchar m_rawX10 = 0;
    uchar m_x10Flag = 0;
    bool m_ack = false;
};
