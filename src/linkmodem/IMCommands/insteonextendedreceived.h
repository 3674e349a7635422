#pragma once

#include "IMCommands/iimcommand.h"
#include "insteoncommand.h"

// An extended device message (14 data bytes) the modem received.
class InsteonExtendedReceived : public IIMCommand
{
    Q_OBJECT
    Q_PROPERTY(InsteonCommand* command READ command)
public:
    static const quint8 Code = 0x51;
    static const int Length = 25;

    explicit InsteonExtendedReceived(QObject* parent = nullptr);

    quint8 code() const override { return Code; }
    int parse(const QByteArray& frame) override;
    QByteArray toByteArray() const override { return QByteArray(); }

    InsteonCommand* command() { return &m_command; }
    const InsteonCommand& message() const { return m_command; }

private:
    InsteonCommand m_command;
};
