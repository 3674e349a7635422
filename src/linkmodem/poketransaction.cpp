#include "poketransaction.h"

#include "linkmodemtimings.h"
#include "memorycommands.h"

PokeTransaction::PokeTransaction(
    quint16 address, uchar value, const InsteonAddress& device, Callback callback, QObject* parent)
    : ICommandTransaction(2, parent)
    , m_address(address)
    , m_value(value)
    , m_device(device)
    , m_callback(std::move(callback))
{
}

void PokeTransaction::failed()
{
    stopTimeout();
    Callback callback = m_callback;
    m_callback = nullptr;
    if (callback)
        callback(false);
    emit done(this);
}

void PokeTransaction::transmit()
{
    m_step = 1;
    stopTimeout();
    emit transmitCommand(
        MemoryCommands::make(m_device, MemoryCommands::SetAddressMsb, uchar(m_address >> 8)));
}

void PokeTransaction::cancel()
{
    stopTimeout();
    Callback callback = m_callback;
    m_callback = nullptr;
    if (callback)
        callback(false);
}

void PokeTransaction::sent()
{
    startTimeout(LinkmodemTimings::current().deviceReplyMs);
}

bool PokeTransaction::receiveCommand(const InsteonCommand& command)
{
    if (command.fromAddress() != m_device)
        return false;
    const int replyMs = LinkmodemTimings::current().deviceReplyMs;
    auto finish = [this]() {
        stopTimeout();
        Callback callback = m_callback;
        m_callback = nullptr;
        if (callback)
            callback(true);
        emit done(this);
    };
    if (m_step == 1 && command.command1() == MemoryCommands::SetAddressMsb) {
        if (command.isAck() && command.command2() == uchar(m_address >> 8)) {
            emit transmitCommand(
                MemoryCommands::make(m_device, MemoryCommands::PeekOneByte, uchar(m_address & 0xFF)));
            startTimeout(replyMs);
            m_step = 2;
        } else {
            retry();
        }
        return false;
    }
    if (m_step == 2 && command.command1() == MemoryCommands::PeekOneByte) {
        if (!command.isAck()) {
            retry();
            return false;
        }
        if (command.command2() == m_value) {
            finish();
            return true;
        }
        emit transmitCommand(MemoryCommands::make(m_device, MemoryCommands::PokeOneByte, m_value));
        m_step = 3;
        startTimeout(replyMs);
        return false;
    }
    if (m_step == 3 && command.command1() == MemoryCommands::PokeOneByte) {
        if (command.isAck() && command.command2() == m_value) {
            finish();
            return true;
        }
        retry();
        return false;
    }
    return false;
}
