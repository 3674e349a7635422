#pragma once

#include "meshlink/serialapi/itransaction.h"
#include "meshlink/serialapi/nodeinfo.h"

#include <QTimer>

namespace Meshlink
{

// AddNodeToNetwork (0x4A) or RemoveNodeFromNetwork (0x4B). It ends on the chip's final status,
// after three refusals, or by itself: a mode nobody uses is turned off after the mode limit, and
// a final status that does not come after the stop request is not waited for long.
class AddNodeTransaction : public ITransaction
{
    Q_OBJECT
public:
    enum State {
        AddLearnReady = 0,
        RemoveLearnReady = 1,
        Adding = 2,
        Removing = 3,
        AddProtocolDone = 4,
        RemoveProtocolDone = 5,
        Idle = 6
    };
    Q_ENUM(State)

    AddNodeTransaction(bool add, quint8 mode);

    bool addNodeToNetwork(const QByteArray& payload);
    State state() const { return m_state; }
    bool isAdd() const { return m_add; }
    quint8 mode() const { return m_mode; }

    void start() override;
    bool stop() override;
    bool receive(Framing::FrameTypes type, const QByteArray& payload) override;

signals:
    void nodeAdded(Meshlink::NodeInfoPtr node);
    void nodeRemoved(quint8 nodeId);
    void stateChanged(Meshlink::AddNodeTransaction::State state);
    // Every status report of the chip (the Serial API's numbers), with the node it names, if any.
    void statusReported(quint8 status, quint8 nodeId);
    // The mode limit ran out before a node was found and finished.
    void timedOut();

private:
    void setState(State state);
    quint8 function() const { return m_add ? 0x4A : 0x4B; }
    void sendStop();
    void end();
    void onLimit();

    bool m_add;
    quint8 m_mode;
    int m_refusals = 0;
    NodeInfoPtr m_nodeInfo;
    State m_state = Idle;
    bool m_stopping = false;
    bool m_finished = false;
    QTimer m_limit;
};

} // namespace Meshlink
