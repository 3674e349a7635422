#pragma once

#include "IMCommands/iimcommand.h"

// Reads the modem's configuration flags.
class GetIMConfiguration : public IIMCommand
{
    Q_OBJECT
    Q_PROPERTY(uchar flags READ flags NOTIFY flagsChanged)
    Q_PROPERTY(uchar spare1 READ spare1 NOTIFY spare1Changed)
    Q_PROPERTY(uchar spare2 READ spare2 NOTIFY spare2Changed)
    Q_PROPERTY(bool ack READ ack)
public:
    static const quint8 Code = 0x73;
    static const int Length = 6;

    explicit GetIMConfiguration(QObject* parent = nullptr);

    quint8 code() const override { return Code; }
    int parse(const QByteArray& frame) override;
    int parseRefusal(const QByteArray& frame) override;
    QByteArray toByteArray() const override;

    uchar flags() const { return m_flags; }
    uchar spare1() const { return m_spare1; }
    uchar spare2() const { return m_spare2; }
    bool ack() const { return m_ack; }

signals:
    void flagsChanged();
    void spare1Changed();
    void spare2Changed();

private:
    void setFlags(uchar value);
    void setSpare1(uchar value);
    void setSpare2(uchar value);
    uchar m_flags = 0;
    uchar m_spare1 = 0;
    uchar m_spare2 = 0;
    bool m_ack = false;
};
