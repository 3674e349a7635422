#pragma once

#include "meshlink/logsafe.h"
#include "meshlink/transports/itransport.h"

#include <QStringList>

struct hid_device_;

namespace Meshlink
{

class ControlThinkThread;

// The USB HID stick (vendor 0x1B5F, product 0x0001): bytes travel in 64-byte feature
// reports, read by a polling thread.
class ControlThink : public ITransport
{
    Q_OBJECT
public:
    explicit ControlThink(QObject* parent);
    ~ControlThink() override;

    bool isConnected() override;
    bool open() override;
    bool close() override;

    static QStringList availableSticks();

public slots:
    bool send(const QByteArray& bytes) override;
    void onReadError();

private:
    hid_device_* m_device = nullptr;
    ControlThinkThread* m_poller = nullptr;
    FrameLogFilter m_sendLog;
};

} // namespace Meshlink
