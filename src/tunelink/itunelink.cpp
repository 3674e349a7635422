#include "itunelink.h"

ITunelink::ITunelink(QObject* parent)
    : QObject(parent)
{
}

ITunelink::~ITunelink() = default;
