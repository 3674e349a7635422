#pragma once

#include "IMCommands/iimcommand.h"

// Sets the modem's configuration flags.
class SetIMConfiguration : public IIMCommand
{
    Q_OBJECT
    Q_PROPERTY(uchar flags READ flags WRITE setFlags NOTIFY flagsChanged)
    Q_PROPERTY(bool ack READ ack)
public:
    static const quint8 Code = 0x6B;
    static const int Length = 4;

    explicit SetIMConfiguration(QObject* parent = nullptr);

    quint8 code() const override { return Code; }
    int parse(const QByteArray& frame) override;
    QByteArray toByteArray() const override;

    uchar flags() const { return m_flags; }
    void setFlags(uchar value);
    bool ack() const { return m_ack; }

signals:
    void flagsChanged();

private:
    uchar m_flags = 0;
    bool m_ack = false;
};
