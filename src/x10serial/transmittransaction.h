#pragma once

#include "itransaction.h"
#include "x10defs.h"

#include <QList>

// Sends packets one by one, each with the checksum handshake and the ready byte.
class TransmitTransaction : public ITransaction
{
public:
    void setCallback(std::function<void(bool)> callback) { m_callback = std::move(callback); }
    std::function<void(bool)> callback() const { return m_callback; }
    bool addCommand(char house, quint8 unit, quint8 dims, X10Defs::X10Function f);
    bool addRaw(const QByteArray& packet);
    bool sendNext();
    quint8 checksum() const;
    QList<QByteArray> packets() const { return m_packets; }

    void start(std::function<void(const QByteArray&)> transmit, std::function<void()> done) override;
    void receive(QByteArray& buffer) override;

private:
    int m_state = 0;
    int m_index = 0;
    QList<QByteArray> m_packets;
    std::function<void(bool)> m_callback;
    std::function<void(const QByteArray&)> m_transmit;
    std::function<void()> m_done;
};
