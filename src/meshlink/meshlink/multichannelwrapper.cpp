#include "meshlink/multichannelwrapper.h"
#include "meshlink/logging.h"

#include <QDebug>

namespace Meshlink
{

MultiChannelWrapper::MultiChannelWrapper(QObject* parent)
    : QObject(parent)
{
}

void MultiChannelWrapper::fromApp(CommandPtr command)
{
    if (!command)
        return;
    if (command->endPointId() == 0) {
        emit toHardware(command);
        return;
    }
    qCDebug(lcMeshlink).noquote() << QStringLiteral(
        "MultiChannelWrapper::fromApp / sending encapsuled data 0x%1 0x%2 to %3.%4")
                                         .arg(command->commandClass(), 2, 16, QLatin1Char('0'))
                                         .arg(command->command(), 2, 16, QLatin1Char('0'))
                                         .arg(command->nodeId())
                                         .arg(command->endPointId());
    QByteArray payload;
    payload.append(char(0x60));
    payload.append(char(0x0D));
    payload.append(char(0x00));
    payload.append(char(command->endPointId() & 0x7F));
    payload.append(command->data());
    CommandPtr wrapped(new Command(command->isRequest(), command->nodeId(), 0, payload,
        command->transmitOptions(), command->isSecure(), command->callback()));
    // Cancelling the end-point command also cancels what carries it.
    connect(command.data(), &Command::cancelled, wrapped.data(), &Command::cancel);
    emit toHardware(wrapped);
}

void MultiChannelWrapper::fromHardware(CommandPtr command)
{
    if (!command)
        return;
    if (command->commandClass() == 0x60 && command->command() == 0x0D) {
        const QByteArray data = command->data();
        // Without its four header bytes there is no end point to deliver to.
        if (data.size() < 4) {
            qCDebug(lcMeshlink).noquote()
                << QStringLiteral("MultiChannelWrapper::fromHardware / encapsulation too short, dropped:")
                << data.toHex();
            return;
        }
        qCDebug(lcMeshlink).noquote()
            << QStringLiteral("MultiChannelWrapper::fromHardware / got encapsuled data: ")
            << command->nodeId() << (quint8(data.at(2)) & 0x7F) << data.mid(4).toHex();
        CommandPtr unwrapped(new Command(command->isRequest(), command->nodeId(), quint8(data.at(2)) & 0x7F,
            data.mid(4), command->transmitOptions(), command->isSecure(), command->callback()));
        emit toApp(unwrapped);
        return;
    }
    emit toApp(command);
}

} // namespace Meshlink
