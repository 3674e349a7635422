#pragma once

#include "IMCommands/iimcommand.h"
#include "insteoncommand.h"

// Sends one device message through the modem.
class InsteonSend : public IIMCommand
{
    Q_OBJECT
    Q_PROPERTY(bool ack READ ack)
public:
    static const quint8 Code = 0x62;
    static const int StandardLength = 9;
    static const int ExtendedLength = 23;

    explicit InsteonSend(QObject* parent = nullptr);
    explicit InsteonSend(const InsteonCommand& command, QObject* parent = nullptr);

    quint8 code() const override { return Code; }
    int parse(const QByteArray& frame) override;
    // Extended messages carry 14 data bytes, the last one the checksum computed here.
    QByteArray toByteArray() const override;

    InsteonCommand* command() { return &m_command; }
    const InsteonCommand& message() const { return m_command; }
    bool ack() const { return m_ack; }

private:
    // toByteArray marks the commands that are extended by definition; the change stays.
    mutable InsteonCommand m_command;
    bool m_ack = false;
};
