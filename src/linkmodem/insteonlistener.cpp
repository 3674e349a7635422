#include "insteonlistener.h"

InsteonListener::InsteonListener(QObject* parent)
    : ICommandTransaction(1, parent)
{
}

bool InsteonListener::receiveCommand(const InsteonCommand& command)
{
    emit commandReceived(command);
    return false;
}
