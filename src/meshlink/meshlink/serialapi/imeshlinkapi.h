#pragma once

#include <QObject>
#include <functional>

namespace Meshlink
{

// What the command-class handlers may ask of the Serial API.
class IMeshlinkAPI : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    ~IMeshlinkAPI() override = default;

    virtual void assignReturnRoute(
        quint8 nodeId, quint8 destinationNodeId, std::function<void(bool)> callback)
        = 0;
    virtual void deleteReturnRoute(quint8 nodeId, std::function<void(bool)> callback) = 0;
};

} // namespace Meshlink
