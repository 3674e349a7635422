#include "peektransaction.h"

#include "linkmodemtimings.h"
#include "memorycommands.h"

PeekTransaction::PeekTransaction(
    quint16 address, const InsteonAddress& device, Callback callback, QObject* parent)
    : ICommandTransaction(2, parent)
    , m_address(address)
    , m_device(device)
    , m_callback(std::move(callback))
{
}

void PeekTransaction::failed()
{
    stopTimeout();
    Callback callback = m_callback;
    m_callback = nullptr;
    if (callback)
        callback(false, 0);
    emit done(this);
}

void PeekTransaction::transmit()
{
    m_step = 1;
    stopTimeout();
    emit transmitCommand(
        MemoryCommands::make(m_device, MemoryCommands::SetAddressMsb, uchar(m_address >> 8)));
}

void PeekTransaction::cancel()
{
    stopTimeout();
    Callback callback = m_callback;
    m_callback = nullptr;
    if (callback)
        callback(false, 0);
}

void PeekTransaction::sent()
{
    startTimeout(LinkmodemTimings::current().deviceReplyMs);
}

bool PeekTransaction::receiveCommand(const InsteonCommand& command)
{
    if (command.fromAddress() != m_device)
        return false;
    if (m_step == 1 && command.command1() == MemoryCommands::SetAddressMsb) {
        if (command.isAck() && command.command2() == uchar(m_address >> 8)) {
            emit transmitCommand(
                MemoryCommands::make(m_device, MemoryCommands::PeekOneByte, uchar(m_address & 0xFF)));
            startTimeout(LinkmodemTimings::current().deviceReplyMs);
            m_step = 2;
        } else {
            retry();
        }
        return false;
    }
    if (m_step == 2 && command.command1() == MemoryCommands::PeekOneByte) {
        if (command.isAck()) {
            stopTimeout();
            Callback callback = m_callback;
            m_callback = nullptr;
            if (callback)
                callback(true, command.command2());
            emit done(this);
            return true;
        }
        if (command.isNak())
            retry();
        return false;
    }
    return false;
}
