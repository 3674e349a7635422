#pragma once

#include "audiomixer.h"

#include <QByteArray>

// The audio device list of message 1 between the halves: a 32-bit count, then per device its id,
// name, channel count (32-bit) and whether it plays back.
QByteArray writeAudioDeviceList(const AudioDeviceList& devices);
// False, with *devices untouched, for a list that is cut short or damaged.
bool readAudioDeviceList(QByteArray bytes, AudioDeviceList* devices);
