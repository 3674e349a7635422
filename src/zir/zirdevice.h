#pragma once

#include "shared/device.h"

namespace Nortavex
{

// One transceiver in the device manager, found by its serial as internal id. While the device
// runs, its status follows whether the transceiver is attached: OK, or error while it is away.
class ZIRDevice : public Device
{
    Q_OBJECT
public:
    ZIRDevice(const Device& description, QObject* parent = nullptr);

    bool isPresent() const { return m_present; }

public slots:
    void arrived();
    void removed();
    void start() override;
    void stop() override;

private:
    void changeStatus(Status status);

    bool m_present = false;
};

} // namespace Nortavex
