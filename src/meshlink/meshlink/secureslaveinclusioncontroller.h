#pragma once

#include "meshlink/transaction/command.h"

#include <QHash>
#include <QTimer>
#include <functional>

namespace Meshlink
{

class EncryptionWrapper;

// Receives the network key from the controller that has just included this one
// (S0 inclusion, included side).
class SecureSlaveInclusionController : public QObject
{
    Q_OBJECT
public:
    explicit SecureSlaveInclusionController(QObject* parent = nullptr);

    void start(std::function<void(bool)> done);
    void processInclusionAsSlave(CommandPtr command, EncryptionWrapper* wrapper);
    bool isActive() const { return m_timer.isActive(); }
    void succeed();
    void fail();
    int state() const { return m_state; }
    // Whether the exchange started last has taken a network key (kept after its end).
    bool keyReceived() const { return m_keyReceived; }

public slots:
    void onTimeout();

signals:
    void toHardware(Meshlink::CommandPtr command);

private:
    void send(quint8 nodeId, const QByteArray& payload, bool secure, std::function<void(bool ok)> completion);
    void finish(bool success);
    void sendSchemeReport(quint8 node);

    int m_state = 0;
    bool m_keyReceived = false;
    quint8 m_peer = 0; // the node that started the exchange; only it is answered
    QTimer m_timer;
    std::function<void(bool)> m_done;
    quint64 m_nextCompletion = 0;
    QHash<quint64, QSharedPointer<Command::Callbacks>> m_pending;
};

} // namespace Meshlink
