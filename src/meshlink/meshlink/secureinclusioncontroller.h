#pragma once

#include "meshlink/transaction/command.h"

#include <QHash>
#include <QTimer>
#include <functional>

namespace Meshlink
{

class EncryptionWrapper;

// Hands the network key to a node this controller has just added (S0 inclusion, including side).
class SecureInclusionController : public QObject
{
    Q_OBJECT
public:
    SecureInclusionController();

    void includeNode(uchar nodeId, bool controller);
    void processInclusionAsPrimary(CommandPtr command, EncryptionWrapper* wrapper);
    bool isActive() const { return m_timer.isActive(); }
    void finishedInclude(bool success);
    int state() const { return m_state; }

public slots:
    void onTimeout();

signals:
    void toHardware(Meshlink::CommandPtr command);
    void nodeIncluded(bool success, uchar nodeId);

private:
    void send(const QByteArray& payload, bool secure, std::function<void(bool ok)> completion);

    int m_state = 0;
    quint8 m_nodeId = 0;
    bool m_controller = false;
    QTimer m_timer;
    quint64 m_nextCompletion = 0;
    QHash<quint64, QSharedPointer<Command::Callbacks>> m_pending;
};

} // namespace Meshlink
