#pragma once

#include "meshlink/serialapi/itransaction.h"

namespace Meshlink
{

// SetLearnMode (0x50): lets another controller include this one. No time-out: it ends on
// the chip's final status or after three refusals.
class LearnModeTransaction : public ITransaction
{
    Q_OBJECT
public:
    enum State { Waiting = 0, Learning = 1, Idle = 2 };
    Q_ENUM(State)

    LearnModeTransaction();

    void learn(bool on);
    bool learnData(const QByteArray& payload);
    State state() const { return m_state; }

    void start() override;
    bool stop() override;
    bool receive(Framing::FrameTypes type, const QByteArray& payload) override;

signals:
    void learnStarted();
    void learnDone(quint8 nodeId);
    void learnFailed();
    void stateChanged(Meshlink::LearnModeTransaction::State state);

private:
    void setState(State state);

    int m_refusals = 0;
    State m_state = Idle;
};

} // namespace Meshlink
