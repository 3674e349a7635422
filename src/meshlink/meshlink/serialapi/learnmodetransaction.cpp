#include "meshlink/serialapi/learnmodetransaction.h"
#include "meshlink/logging.h"
#include "meshlink/stacktimings.h"

#include <QDebug>

namespace Meshlink
{

LearnModeTransaction::LearnModeTransaction()
{
    m_limit.setSingleShot(true);
    connect(&m_limit, &QTimer::timeout, this, &LearnModeTransaction::onLimit);
}

void LearnModeTransaction::setState(State state)
{
    if (state == m_state)
        return;
    m_state = state;
    emit stateChanged(state);
}

void LearnModeTransaction::finish()
{
    if (m_finished)
        return;
    m_finished = true;
    m_limit.stop();
    setState(Idle);
    emit done(this);
}

void LearnModeTransaction::learn(bool on)
{
    if (!on) {
        if (m_state == Idle && !m_started) {
            qCDebug(lcMeshlink).noquote() << QStringLiteral("LearnModeTransaction::learn / already idle.");
            return;
        }
        if (m_state == Learning) {
            qCDebug(lcMeshlink).noquote()
                << QStringLiteral("LearnModeTransaction::learn / cannot cancel while learnin "
                                  "inbetween LEARN_MODE_STARTED AND DONE OR FAILED.");
            return;
        }
    }
    sendRequest(on);
}

void LearnModeTransaction::sendRequest(bool on)
{
    QByteArray payload;
    payload.append(char(0x00));
    payload.append(char(0x50));
    payload.append(char(on ? 0x01 : 0x00));
    payload.append(char(0x01));
    emit send(Framing::SOF, payload);
}

void LearnModeTransaction::start()
{
    if (m_stopping && !m_started) {
        // Stopped while it waited for its turn: the chip never heard of it.
        finish();
        return;
    }
    m_started = true;
    if (!m_limit.isActive())
        m_limit.start(StackTimings::current().modeLimit);
    learn(true);
}

bool LearnModeTransaction::stop()
{
    if (m_finished)
        return true;
    if (m_state == Learning) {
        learn(false); // writes why it cannot
        return false;
    }
    if (m_stopping)
        return true;
    m_stopping = true;
    if (!m_started)
        return true; // start() ends it without a word to the chip
    // No callback follows the request that turns learn mode off: its acknowledgement ends the
    // exchange, and a chip that does not even acknowledge is not waited for long.
    m_limit.start(StackTimings::current().modeStopLimit);
    learn(false);
    return true;
}

void LearnModeTransaction::onLimit()
{
    if (m_finished)
        return;
    if (m_stopping) {
        qCDebug(lcMeshlink).noquote()
            << QStringLiteral("LearnModeTransaction::onLimit / learn mode off not acknowledged, ending.");
        finish();
        return;
    }
    // Nobody included us in time (or the chip never finished an inclusion it began).
    qCDebug(lcMeshlink).noquote() << QStringLiteral("LearnModeTransaction::onLimit / learn mode timed out.");
    const bool wasLearning = m_state == Learning;
    m_stopping = true;
    m_limit.start(StackTimings::current().modeStopLimit);
    sendRequest(false);
    if (wasLearning)
        emit learnFailed();
}

bool LearnModeTransaction::receive(Framing::FrameTypes type, const QByteArray& payload)
{
    if (m_finished)
        return false;
    switch (type) {
    case Framing::SOF:
        return learnData(payload);
    case Framing::ACK:
        if (m_stopping) {
            finish();
            return true;
        }
        setState(Waiting);
        return true;
    case Framing::NAK:
    case Framing::CAN:
        ++m_refusals;
        if (m_refusals >= 3) {
            m_finished = true;
            m_limit.stop();
            setState(Idle);
            if (!m_stopping)
                emit learnFailed();
            emit done(this);
        } else
            sendRequest(!m_stopping); // the refused request again
        return true;
    }
    return false;
}

bool LearnModeTransaction::learnData(const QByteArray& payload)
{
    if (payload.size() < 5 || quint8(payload.at(1)) != 0x50)
        return false;
    const quint8 status = quint8(payload.at(3));
    const quint8 node = quint8(payload.at(4));
    qCDebug(lcMeshlink).noquote() << QStringLiteral("LearnModeTransaction::learnData / ")
                                  << QString::fromLatin1(payload.toHex(' '));
    qCDebug(lcMeshlink).noquote() << QStringLiteral("LearnModeTransaction::learnData / ") << status << node;
    switch (status) {
    case 1:
        if (m_stopping)
            break; // too late for this inclusion: learn mode is being turned off
        setState(Learning);
        emit learnStarted();
        break;
    case 6:
        m_finished = true;
        m_limit.stop();
        setState(Idle);
        emit learnDone(node);
        emit done(this);
        break;
    case 7:
        m_finished = true;
        m_limit.stop();
        setState(Idle);
        emit learnFailed();
        emit done(this);
        break;
    default:
        break;
    }
    return true;
}

} // namespace Meshlink
