#pragma once

#include "IMCommands/iimcommand.h"

// Has the modem send a group command to its linked devices.
class SendAllLinkCommand : public IIMCommand
{
    Q_OBJECT
    Q_PROPERTY(uchar group READ group WRITE setGroup NOTIFY groupChanged)
    Q_PROPERTY(uchar command READ command WRITE setCommand NOTIFY commandChanged)
    Q_PROPERTY(uchar broadcastCommand2 READ broadcastCommand2 WRITE setBroadcastCommand2 NOTIFY
            broadcastCommand2Changed)
    Q_PROPERTY(bool ack READ ack)
public:
    static const quint8 Code = 0x61;
    static const int Length = 6;

    explicit SendAllLinkCommand(QObject* parent = nullptr);

    quint8 code() const override { return Code; }
    int parse(const QByteArray& frame) override;
    QByteArray toByteArray() const override;

    uchar group() const { return m_group; }
    uchar command() const { return m_command; }
    uchar broadcastCommand2() const { return m_broadcastCommand2; }
    void setGroup(uchar value);
    void setCommand(uchar value);
    void setBroadcastCommand2(uchar value);
    bool ack() const { return m_ack; }

signals:
    void groupChanged();
    void commandChanged();
    void broadcastCommand2Changed();

private:
    uchar m_group = 0;
    uchar m_command = 0;
    uchar m_broadcastCommand2 = 0;
    bool m_ack = false;
};
