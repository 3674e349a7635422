#pragma once

#include "shared/component.h"
#include "shared/control.h"
#include "shared/device.h"
#include "shared/location.h"

#include <QDataStream>
#include <QJsonObject>

namespace Nortavex
{

// Serialized forms of the device manager's objects: QDataStream records for the channels
// (streams prepared with prepareStream) and JSON for the engine's store. A component carries its
// devices and their controls, a device its controls. Readers are bounded: hostile or truncated
// input gives false or null and never allocates more than the input justifies.
class DMSerializer
{
public:
    static constexpr quint32 MaxChildren = 100000;

    static void write(QDataStream& stream, const Component& component);
    static void write(QDataStream& stream, const Device& device);
    static void write(QDataStream& stream, const Control& control);
    static void write(QDataStream& stream, const Location& location);
    // The "dm." bytes about one object, requests and notifications alike: its record, then the sender.
    static QByteArray pack(const Component& component, const QString& sender);
    static QByteArray pack(const Device& device, const QString& sender);
    static QByteArray pack(const Control& control, const QString& sender);

    // Null when the stream does not hold a complete record (its status says why).
    static ComponentPtr readComponent(QDataStream& stream);
    static DevicePtr readDevice(QDataStream& stream);
    static ControlPtr readControl(QDataStream& stream);
    static LocationPtr readLocation(QDataStream& stream);

    static QJsonObject toJson(const Component& component);
    static QJsonObject toJson(const Device& device);
    static QJsonObject toJson(const Control& control);
    static QJsonObject toJson(const Location& location);
    // Null when a required field is missing or of the wrong kind.
    static ComponentPtr componentFromJson(const QJsonObject& object);
    static DevicePtr deviceFromJson(const QJsonObject& object);
    static ControlPtr controlFromJson(const QJsonObject& object);
    static LocationPtr locationFromJson(const QJsonObject& object);
};

// Stream operators for the shared pointers and their lists. A null pointer is written as an empty
// record and read back as null; a failed read leaves the stream's status set and the target null
// (lists: empty).
QDataStream& operator<<(QDataStream& stream, const ComponentPtr& component);
QDataStream& operator>>(QDataStream& stream, ComponentPtr& component);
QDataStream& operator<<(QDataStream& stream, const DevicePtr& device);
QDataStream& operator>>(QDataStream& stream, DevicePtr& device);
QDataStream& operator<<(QDataStream& stream, const ControlPtr& control);
QDataStream& operator>>(QDataStream& stream, ControlPtr& control);
QDataStream& operator<<(QDataStream& stream, const LocationPtr& location);
QDataStream& operator>>(QDataStream& stream, LocationPtr& location);
QDataStream& operator<<(QDataStream& stream, const QList<ComponentPtr>& components);
QDataStream& operator>>(QDataStream& stream, QList<ComponentPtr>& components);
QDataStream& operator<<(QDataStream& stream, const QList<DevicePtr>& devices);
QDataStream& operator>>(QDataStream& stream, QList<DevicePtr>& devices);
QDataStream& operator<<(QDataStream& stream, const QList<ControlPtr>& controls);
QDataStream& operator>>(QDataStream& stream, QList<ControlPtr>& controls);
QDataStream& operator<<(QDataStream& stream, const QList<LocationPtr>& locations);
QDataStream& operator>>(QDataStream& stream, QList<LocationPtr>& locations);

} // namespace Nortavex
