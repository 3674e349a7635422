#include "meshlink/serialapi/learnmodetransaction.h"
#include "meshlink/logging.h"

#include <QDebug>

namespace Meshlink
{

LearnModeTransaction::LearnModeTransaction() = default;

void LearnModeTransaction::setState(State state)
{
    if (state == m_state)
        return;
    m_state = state;
    emit stateChanged(state);
}

void LearnModeTransaction::learn(bool on)
{
    if (!on) {
        if (m_state == Idle) {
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
    QByteArray payload;
    payload.append(char(0x00));
    payload.append(char(0x50));
    payload.append(char(on ? 0x01 : 0x00));
    payload.append(char(0x01));
    emit send(Framing::SOF, payload);
}

void LearnModeTransaction::start()
{
    learn(true);
}

bool LearnModeTransaction::stop()
{
    learn(false);
    return true;
}

bool LearnModeTransaction::receive(Framing::FrameTypes type, const QByteArray& payload)
{
    switch (type) {
    case Framing::SOF:
        return learnData(payload);
    case Framing::ACK:
        setState(Waiting);
        return true;
    case Framing::NAK:
    case Framing::CAN:
        ++m_refusals;
        if (m_refusals >= 3) {
            setState(Idle);
            emit learnFailed();
            emit done(this);
        } else
            start();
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
        setState(Learning);
        emit learnStarted();
        break;
    case 6:
        setState(Idle);
        emit learnDone(node);
        emit done(this);
        break;
    case 7:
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
