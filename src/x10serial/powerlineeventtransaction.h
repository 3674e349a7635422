#pragma once

#include "itransaction.h"
#include "x10defs.h"

#include <QObject>
#include <QStringList>

// Answers the interface's poll and decodes the uploaded power-line traffic.
class PowerlineEventTransaction : public QObject, public ITransaction
{
    Q_OBJECT
public:
    explicit PowerlineEventTransaction(QObject* parent = nullptr);

    void start(std::function<void(const QByteArray&)> transmit, std::function<void()> done) override;
    void receive(QByteArray& buffer) override;

    // Decodes one complete upload (size byte first); emits the signals.
    void decode(const QByteArray& upload);

signals:
    void dimReceived(QStringList addresses, int percent);
    void brightReceived(QStringList addresses, int percent);
    void commandReceived(QStringList addresses, X10Defs::X10Function f);

private:
    int m_state = 0;
    quint8 m_lastUnit = 0;
    char m_lastHouse = 0;
    std::function<void(const QByteArray&)> m_transmit;
    std::function<void()> m_done;
};
