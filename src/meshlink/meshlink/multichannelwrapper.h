#pragma once

#include "meshlink/transaction/command.h"

namespace Meshlink
{

// Multi-channel stage of the command pipeline: wraps commands for end points in
// MULTI_CHANNEL_CMD_ENCAP and unwraps received ones.
class MultiChannelWrapper : public QObject
{
    Q_OBJECT
public:
    explicit MultiChannelWrapper(QObject* parent = nullptr);

public slots:
    void fromApp(Meshlink::CommandPtr command);
    void fromHardware(Meshlink::CommandPtr command);

signals:
    void toHardware(Meshlink::CommandPtr command);
    void toApp(Meshlink::CommandPtr command);
};

} // namespace Meshlink
