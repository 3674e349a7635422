#pragma once

#include "shared/device.h"

// One user-defined IR remote: present (status 1) while started.
class IDDevice : public Nortavex::Device
{
    Q_OBJECT
public:
    IDDevice(const Nortavex::Device& description, QObject* parent = nullptr);

public slots:
    void start() override;
    void stop() override;
};
