#pragma once

#include "insteoncommand.h"

// The memory commands of older devices: standard direct messages, three hops.
namespace MemoryCommands
{
const uchar SetAddressMsb = 0x28;
const uchar PeekOneByte = 0x2B;
const uchar PokeOneByte = 0x29;

inline InsteonCommand make(const InsteonAddress& device, uchar command1, uchar command2)
{
    InsteonCommand command;
    command.toAddress() = device;
    command.setFlags(0x0F);
    command.setCommand1(command1);
    command.setCommand2(command2);
    return command;
}
}
