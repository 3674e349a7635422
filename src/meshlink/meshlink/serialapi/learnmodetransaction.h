#pragma once

#include "meshlink/serialapi/itransaction.h"

#include <QTimer>

namespace Meshlink
{

// SetLearnMode (0x50): lets another controller include this one. It ends on the chip's final
// status, after three refusals, once the chip has taken the request that turns learn mode off,
// or by itself when nobody includes us within the mode limit; it never holds the chip's request
// queue without a bound.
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
    // Asked to end (or ending by its limit): learn mode is being turned off.
    bool isStopping() const { return m_stopping; }

    void start() override;
    // Turns learn mode off and ends once the chip has taken that; false while another
    // controller is including us (the chip finishes that on its own).
    bool stop() override;
    bool receive(Framing::FrameTypes type, const QByteArray& payload) override;

signals:
    void learnStarted();
    void learnDone(quint8 nodeId);
    void learnFailed();
    void stateChanged(Meshlink::LearnModeTransaction::State state);

private:
    void setState(State state);
    void finish();
    void sendRequest(bool on);
    void onLimit();

    int m_refusals = 0;
    State m_state = Idle;
    bool m_started = false;
    bool m_stopping = false;
    bool m_finished = false;
    QTimer m_limit;
};

} // namespace Meshlink
