#pragma once

#include "IMCommands/iimcommand.h"

// Sets both command bytes of the modem's acknowledgements.
class SetInsteonACKMessageTwoBytes : public IIMCommand
{
    Q_OBJECT
    Q_PROPERTY(uchar command1 READ command1 WRITE setCommand1 NOTIFY command1Changed)
    Q_PROPERTY(uchar command2 READ command2 WRITE setCommand2 NOTIFY command2Changed)
    Q_PROPERTY(bool ack READ ack)
public:
    static const quint8 Code = 0x71;
    static const int Length = 5;

    explicit SetInsteonACKMessageTwoBytes(QObject* parent = nullptr);

    quint8 code() const override { return Code; }
    int parse(const QByteArray& frame) override;
    QByteArray toByteArray() const override;

    uchar command1() const { return m_command1; }
    uchar command2() const { return m_command2; }
    void setCommand1(uchar value);
    void setCommand2(uchar value);
    bool ack() const { return m_ack; }

signals:
    void command1Changed();
    void command2Changed();

private:
    uchar m_command1 = 0;
    uchar m_command2 = 0;
    bool m_ack = false;
};
