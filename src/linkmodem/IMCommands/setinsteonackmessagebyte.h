#pragma once

#include "IMCommands/iimcommand.h"

// Sets command 2 of the modem's acknowledgements.
class SetInsteonACKMessageByte : public IIMCommand
{
    Q_OBJECT
    Q_PROPERTY(uchar command2 READ command2 WRITE setCommand2 NOTIFY command2Changed)
    Q_PROPERTY(bool ack READ ack)
public:
    static const quint8 Code = 0x68;
    static const int Length = 4;

    explicit SetInsteonACKMessageByte(QObject* parent = nullptr);

    quint8 code() const override { return Code; }
    int parse(const QByteArray& frame) override;
    QByteArray toByteArray() const override;

    uchar command2() const { return m_command2; }
    void setCommand2(uchar value);
    bool ack() const { return m_ack; }

signals:
    void command2Changed();

private:
    uchar m_command2 = 0;
    bool m_ack = false;
};
