#pragma once

#include "itransaction.h"

#include <QDateTime>

// Answers the interface's power-fail request by setting its clock.
class PowerFailureTransaction : public ITransaction
{
public:
    explicit PowerFailureTransaction(std::function<QDateTime()> now);

    // The 7-byte clock packet for a local date and time.
    static QByteArray clockPacket(const QDateTime& time);

    void start(std::function<void(const QByteArray&)> transmit, std::function<void()> done) override;
    void receive(QByteArray& buffer) override;

private:
    int m_state = 0;
    std::function<QDateTime()> m_now;
    std::function<void(const QByteArray&)> m_transmit;
    std::function<void()> m_done;
};
