#pragma once

#include <QVariant>

namespace Meshlink
{

// The record store of one network: node records and controller records.
class IStorage
{
public:
    virtual ~IStorage() = default;

    virtual void setHomeId(quint32 homeId) = 0;
    // An empty QVariant clears the record.
    virtual void saveNodeData(quint8 nodeId, quint8 endPointId, QVariant data) = 0;
    virtual QVariant nodeData(quint8 nodeId, quint8 endPointId) = 0;
    virtual void saveControllerData(quint8 commandClass, QVariant data) = 0;
    virtual QVariant controllerData(quint8 commandClass) = 0;
};

} // namespace Meshlink
