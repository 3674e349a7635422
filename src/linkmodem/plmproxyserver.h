#pragma once

#include "plm.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>

// The controller's side of the modem messages with the front ends' modem proxies: answers their
// requests through the controller's operations, pushes the controller's state (debounced) and
// its statistics (at a steady pace), and reports how requests ended.
class PlmProxyServer : public QObject
{
    Q_OBJECT
public:
    // Belongs to the controller it serves.
    explicit PlmProxyServer(PLM* plm);

signals:
    void transmitPlmMessage(quint64 id, QByteArray plmMessage);
    // A state message went out: what the front ends now see is worth storing.
    void stateTransmitted();

public slots:
    void receivePlmMessage(QByteArray plmMessage);
    void transmitState();
    void transmitStateNow();
    void transmitStats();

    // A result the modem dialogs show in their status bar.
    void sendStatus(PLM::StatusMessageIds id, const QString& text);

private:
    void transmit(const QByteArray& message);
    // Streams the fields, in order, into one message and transmits it.
    template <class... Fields> void send(const Fields&... fields);
    QByteArray stateMessage() const;

    PLM* m_plm;
    QTimer m_stateTimer;
    QTimer m_statisticsTimer;
};
