#pragma once

#include "shared/device.h"

class PLM;

// A device-manager device of an Insteon device (internal id: its address) or of the modem's
// scenes ("ALLLINK"); starting it asks the profile for the device's current state.
class InsteonDMDevice : public Nortavex::Device
{
    Q_OBJECT
public:
    InsteonDMDevice(PLM* plm, const Nortavex::Device& description, QObject* parent = nullptr);

    // For the profiles: the id of this device's control with that internal id; 0 for none.
    Q_INVOKABLE quint64 controlId(const QString& internalId) const;

public slots:
    void start() override;
    void stop() override;

private:
    PLM* m_plm;
};
