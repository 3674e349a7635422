#pragma once

#include "shared/device.h"

namespace Nortavex
{
class Nest;
class Component;
} // namespace Nortavex

// The device-manager device of one Nest structure, thermostat or alarm: its status follows the
// object's online flag and its name the object's name.
class NestDevice : public Nortavex::Device
{
    Q_OBJECT
public:
    NestDevice(QString nestId, Nortavex::Nest* nest, const Nortavex::Device& description,
        Nortavex::Component* parent);

    QString nestId() const { return m_nestId; }

public slots:
    void start() override;
    void onlineChanged(QString id, bool online);
    void nameChanged(QString id, QString name);

private:
    QString m_nestId;
    Nortavex::Nest* m_nest; // the owning component's client
};
