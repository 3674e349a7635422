#include "shared/dmserializer.h"
#include "shared/streamhelpers.h"

#include "shared/boundedread.h"

#include <QJsonArray>

namespace Nortavex
{

namespace
{
    // Texts of a record come from peers: read by the bounded reader, never Qt's own.
    struct Text {
        QString& value;
    };
    QDataStream& operator>>(QDataStream& stream, Text text)
    {
        BoundedRead::readString(stream, text.value);
        return stream;
    }

    // Record tags: a reader refuses a record of another kind.
    enum : quint8 { TagNull = 0xff };

    const quint8 kComponentTag = DMObject::COMPONENT;
    const quint8 kDeviceTag = DMObject::DEVICE;
    const quint8 kControlTag = DMObject::CONTROL;
    const quint8 kLocationTag = DMObject::LOCATION;

    void writeBase(QDataStream& stream, const DMObject& object)
    {
        stream << quint64(object.id()) << object.name() << object.internalId() << object.config();
    }

    bool readBase(QDataStream& stream, DMObject& object)
    {
        quint64 id = 0;
        QString name, internalId, config;
        stream >> id >> Text { name } >> Text { internalId } >> Text { config };
        if (stream.status() != QDataStream::Ok)
            return false;
        object.setId(id);
        object.setName(name);
        object.setInternalId(internalId);
        object.setConfig(config);
        return true;
    }

    bool readTag(QDataStream& stream, quint8 expected)
    {
        quint8 tag = 0;
        stream >> tag;
        if (stream.status() != QDataStream::Ok)
            return false;
        if (tag != expected) {
            stream.setStatus(QDataStream::ReadCorruptData);
            return false;
        }
        return true;
    }

    bool readCount(QDataStream& stream, quint32& count)
    {
        stream >> count;
        if (stream.status() != QDataStream::Ok)
            return false;
        if (count > DMSerializer::MaxChildren) {
            stream.setStatus(QDataStream::ReadCorruptData);
            return false;
        }
        return true;
    }

    // Control fields after the base; shared by the record and the device's child records.
    void writeControlBody(QDataStream& stream, const Control& control)
    {
        writeBase(stream, control);
        stream << quint64(control.deviceId()) << qint32(control.dtype()) << control.dconfig()
               << control.value() << qint32(control.sortOrder());
    }

    bool readControlBody(QDataStream& stream, Control& control)
    {
        if (!readBase(stream, control))
            return false;
        quint64 deviceId = 0;
        qint32 dtype = 0, sortOrder = 0;
        QString dconfig, value;
        stream >> deviceId >> dtype >> Text { dconfig } >> Text { value } >> sortOrder;
        if (stream.status() != QDataStream::Ok)
            return false;
        control.setDeviceId(deviceId);
        control.setDtype(dtype);
        control.setDconfig(dconfig);
        control.setValue(value);
        control.setSortOrder(sortOrder);
        return true;
    }

    void writeDeviceBody(QDataStream& stream, const Device& device)
    {
        writeBase(stream, device);
        stream << quint64(device.componentId()) << device.enabled() << qint32(device.sortOrder())
               << device.devTemplate() << quint64(device.locationId()) << qint32(device.status());
        const auto controls = device.controls();
        stream << quint32(controls.size());
        for (const Control* control : controls)
            writeControlBody(stream, *control);
    }

    bool readDeviceBody(QDataStream& stream, Device& device)
    {
        if (!readBase(stream, device))
            return false;
        quint64 componentId = 0, locationId = 0;
        bool enabled = false;
        qint32 sortOrder = 0, status = 0;
        QString devTemplate;
        stream >> componentId >> enabled >> sortOrder >> Text { devTemplate } >> locationId >> status;
        if (stream.status() != QDataStream::Ok)
            return false;
        if (status < Device::UNKNOWN || status > Device::ERROR) {
            stream.setStatus(QDataStream::ReadCorruptData);
            return false;
        }
        device.setComponentId(componentId);
        device.setEnabled(enabled);
        device.setSortOrder(sortOrder);
        device.setDevTemplate(devTemplate);
        device.setLocationId(locationId);
        device.setStatus(Device::Status(status));
        quint32 count = 0;
        if (!readCount(stream, count))
            return false;
        // No reservation: each child must really be in the stream before the next one is made.
        for (quint32 i = 0; i < count; ++i) {
            auto control = new Control(&device);
            if (!readControlBody(stream, *control))
                return false;
        }
        return true;
    }

    void writeComponentBody(QDataStream& stream, const Component& component)
    {
        writeBase(stream, component);
        stream << quint64(component.pluginId()) << component.enabled();
        const auto devices = component.findDevices(QString());
        stream << quint32(devices.size());
        for (const Device* device : devices)
            writeDeviceBody(stream, *device);
    }

    bool readComponentBody(QDataStream& stream, Component& component)
    {
        if (!readBase(stream, component))
            return false;
        quint64 pluginId = 0;
        bool enabled = false;
        stream >> pluginId >> enabled;
        if (stream.status() != QDataStream::Ok)
            return false;
        component.setPluginId(pluginId);
        component.setEnabled(enabled);
        quint32 count = 0;
        if (!readCount(stream, count))
            return false;
        for (quint32 i = 0; i < count; ++i) {
            auto device = new Device(&component);
            if (!readDeviceBody(stream, *device))
                return false;
        }
        return true;
    }

    template <typename Ptr> void writeList(QDataStream& stream, const QList<Ptr>& list)
    {
        stream << quint32(list.size());
        for (const Ptr& item : list)
            stream << item;
    }

    template <typename Ptr> void readList(QDataStream& stream, QList<Ptr>& list)
    {
        list.clear();
        quint32 count = 0;
        if (!readCount(stream, count))
            return;
        for (quint32 i = 0; i < count; ++i) {
            Ptr item;
            stream >> item;
            if (stream.status() != QDataStream::Ok) {
                list.clear();
                return;
            }
            list.append(item);
        }
    }

    quint64 idFromJson(const QJsonValue& value, bool* ok)
    {
        // Ids are written as decimal text so that 64-bit values survive JSON's doubles.
        if (value.isString())
            return value.toString().toULongLong(ok);
        if (value.isDouble() && value.toDouble() >= 0 && value.toDouble() < 9007199254740992.0) {
            *ok = true;
            return quint64(value.toDouble());
        }
        *ok = false;
        return 0;
    }

    QJsonValue idToJson(quint64 id)
    {
        return QString::number(id);
    }

    bool baseFromJson(const QJsonObject& object, DMObject& target)
    {
        bool ok = false;
        const quint64 id = idFromJson(object.value(QStringLiteral("id")), &ok);
        if (!ok)
            return false;
        target.setId(id);
        target.setName(object.value(QStringLiteral("name")).toString());
        target.setInternalId(object.value(QStringLiteral("internalId")).toString());
        target.setConfig(object.value(QStringLiteral("config")).toString());
        return true;
    }

    void baseToJson(const DMObject& source, QJsonObject& object)
    {
        object.insert(QStringLiteral("id"), idToJson(source.id()));
        object.insert(QStringLiteral("name"), source.name());
        object.insert(QStringLiteral("internalId"), source.internalId());
        object.insert(QStringLiteral("config"), source.config());
    }

    template <typename T> QByteArray packWithSender(const T& object, const QString& sender)
    {
        QByteArray bytes;
        auto stream = makeStream(bytes, QIODevice::WriteOnly);
        DMSerializer::write(*stream, object);
        *stream << sender;
        return bytes;
    }

    quint64 optionalId(const QJsonObject& object, const QString& key)
    {
        bool ok = false;
        const quint64 id = idFromJson(object.value(key), &ok);
        return ok ? id : 0;
    }

} // namespace

void DMSerializer::write(QDataStream& stream, const Component& component)
{
    stream << kComponentTag;
    writeComponentBody(stream, component);
}

void DMSerializer::write(QDataStream& stream, const Device& device)
{
    stream << kDeviceTag;
    writeDeviceBody(stream, device);
}

void DMSerializer::write(QDataStream& stream, const Control& control)
{
    stream << kControlTag;
    writeControlBody(stream, control);
}

void DMSerializer::write(QDataStream& stream, const Location& location)
{
    stream << kLocationTag << quint64(location.id()) << location.name();
}

QByteArray DMSerializer::pack(const Component& component, const QString& sender)
{
    return packWithSender(component, sender);
}

QByteArray DMSerializer::pack(const Device& device, const QString& sender)
{
    return packWithSender(device, sender);
}

QByteArray DMSerializer::pack(const Control& control, const QString& sender)
{
    return packWithSender(control, sender);
}

ComponentPtr DMSerializer::readComponent(QDataStream& stream)
{
    if (!readTag(stream, kComponentTag))
        return {};
    ComponentPtr component(new Component);
    if (!readComponentBody(stream, *component))
        return {};
    return component;
}

DevicePtr DMSerializer::readDevice(QDataStream& stream)
{
    if (!readTag(stream, kDeviceTag))
        return {};
    DevicePtr device(new Device);
    if (!readDeviceBody(stream, *device))
        return {};
    return device;
}

ControlPtr DMSerializer::readControl(QDataStream& stream)
{
    if (!readTag(stream, kControlTag))
        return {};
    ControlPtr control(new Control);
    if (!readControlBody(stream, *control))
        return {};
    return control;
}

LocationPtr DMSerializer::readLocation(QDataStream& stream)
{
    if (!readTag(stream, kLocationTag))
        return {};
    quint64 id = 0;
    QString name;
    stream >> id >> Text { name };
    if (stream.status() != QDataStream::Ok)
        return {};
    return LocationPtr(new Location(id, name));
}

QJsonObject DMSerializer::toJson(const Control& control)
{
    QJsonObject object;
    baseToJson(control, object);
    object.insert(QStringLiteral("deviceId"), idToJson(control.deviceId()));
    object.insert(QStringLiteral("dtype"), control.dtype());
    object.insert(QStringLiteral("dconfig"), control.dconfig());
    object.insert(QStringLiteral("value"), control.value());
    object.insert(QStringLiteral("sortOrder"), control.sortOrder());
    return object;
}

QJsonObject DMSerializer::toJson(const Device& device)
{
    QJsonObject object;
    baseToJson(device, object);
    object.insert(QStringLiteral("componentId"), idToJson(device.componentId()));
    object.insert(QStringLiteral("enabled"), device.enabled());
    object.insert(QStringLiteral("sortOrder"), device.sortOrder());
    object.insert(QStringLiteral("devTemplate"), device.devTemplate());
    object.insert(QStringLiteral("locationId"), idToJson(device.locationId()));
    object.insert(QStringLiteral("status"), int(device.status()));
    QJsonArray controls;
    for (const Control* control : device.controls())
        controls.append(toJson(*control));
    object.insert(QStringLiteral("controls"), controls);
    return object;
}

QJsonObject DMSerializer::toJson(const Component& component)
{
    QJsonObject object;
    baseToJson(component, object);
    object.insert(QStringLiteral("pluginId"), idToJson(component.pluginId()));
    object.insert(QStringLiteral("enabled"), component.enabled());
    QJsonArray devices;
    for (const Device* device : component.findDevices(QString()))
        devices.append(toJson(*device));
    object.insert(QStringLiteral("devices"), devices);
    return object;
}

QJsonObject DMSerializer::toJson(const Location& location)
{
    QJsonObject object;
    object.insert(QStringLiteral("id"), idToJson(location.id()));
    object.insert(QStringLiteral("name"), location.name());
    return object;
}

ControlPtr DMSerializer::controlFromJson(const QJsonObject& object)
{
    ControlPtr control(new Control);
    if (!baseFromJson(object, *control))
        return {};
    control->setDeviceId(optionalId(object, QStringLiteral("deviceId")));
    control->setDtype(object.value(QStringLiteral("dtype")).toInt());
    control->setDconfig(object.value(QStringLiteral("dconfig")).toString());
    control->setValue(object.value(QStringLiteral("value")).toString());
    control->setSortOrder(object.value(QStringLiteral("sortOrder")).toInt());
    return control;
}

DevicePtr DMSerializer::deviceFromJson(const QJsonObject& object)
{
    DevicePtr device(new Device);
    if (!baseFromJson(object, *device))
        return {};
    device->setComponentId(optionalId(object, QStringLiteral("componentId")));
    device->setEnabled(object.value(QStringLiteral("enabled")).toBool(true));
    device->setSortOrder(object.value(QStringLiteral("sortOrder")).toInt());
    device->setDevTemplate(object.value(QStringLiteral("devTemplate")).toString());
    device->setLocationId(optionalId(object, QStringLiteral("locationId")));
    const int status = object.value(QStringLiteral("status")).toInt();
    if (status >= Device::UNKNOWN && status <= Device::ERROR)
        device->setStatus(Device::Status(status));
    for (const QJsonValue& value : object.value(QStringLiteral("controls")).toArray()) {
        ControlPtr control = controlFromJson(value.toObject());
        if (!control)
            return {};
        // Hand the control over to the device's Qt ownership.
        auto child = new Control(*control, device.data());
        Q_UNUSED(child)
    }
    return device;
}

ComponentPtr DMSerializer::componentFromJson(const QJsonObject& object)
{
    ComponentPtr component(new Component);
    if (!baseFromJson(object, *component))
        return {};
    component->setPluginId(optionalId(object, QStringLiteral("pluginId")));
    component->setEnabled(object.value(QStringLiteral("enabled")).toBool(true));
    for (const QJsonValue& value : object.value(QStringLiteral("devices")).toArray()) {
        DevicePtr device = deviceFromJson(value.toObject());
        if (!device)
            return {};
        auto child = new Device(*device, component.data());
        const auto controls = device->controls();
        for (Control* control : controls)
            control->setParent(child);
    }
    return component;
}

LocationPtr DMSerializer::locationFromJson(const QJsonObject& object)
{
    bool ok = false;
    const quint64 id = idFromJson(object.value(QStringLiteral("id")), &ok);
    if (!ok)
        return {};
    return LocationPtr(new Location(id, object.value(QStringLiteral("name")).toString()));
}

namespace
{

    template <typename T> void writeNullable(QDataStream& stream, const QSharedPointer<T>& item)
    {
        if (!item) {
            stream << quint8(TagNull);
            return;
        }
        DMSerializer::write(stream, *item);
    }

    // Peeks the tag so that a null record reads back as null without an error.
    bool readNullTag(QDataStream& stream)
    {
        QIODevice* device = stream.device();
        if (!device)
            return false;
        char tag = 0;
        if (device->peek(&tag, 1) != 1)
            return false;
        if (quint8(tag) != TagNull)
            return false;
        quint8 skip = 0;
        stream >> skip;
        return true;
    }

} // namespace

QDataStream& operator<<(QDataStream& stream, const ComponentPtr& component)
{
    writeNullable(stream, component);
    return stream;
}

QDataStream& operator>>(QDataStream& stream, ComponentPtr& component)
{
    component.reset();
    if (!readNullTag(stream))
        component = DMSerializer::readComponent(stream);
    return stream;
}

QDataStream& operator<<(QDataStream& stream, const DevicePtr& device)
{
    writeNullable(stream, device);
    return stream;
}

QDataStream& operator>>(QDataStream& stream, DevicePtr& device)
{
    device.reset();
    if (!readNullTag(stream))
        device = DMSerializer::readDevice(stream);
    return stream;
}

QDataStream& operator<<(QDataStream& stream, const ControlPtr& control)
{
    writeNullable(stream, control);
    return stream;
}

QDataStream& operator>>(QDataStream& stream, ControlPtr& control)
{
    control.reset();
    if (!readNullTag(stream))
        control = DMSerializer::readControl(stream);
    return stream;
}

QDataStream& operator<<(QDataStream& stream, const LocationPtr& location)
{
    writeNullable(stream, location);
    return stream;
}

QDataStream& operator>>(QDataStream& stream, LocationPtr& location)
{
    location.reset();
    if (!readNullTag(stream))
        location = DMSerializer::readLocation(stream);
    return stream;
}

QDataStream& operator<<(QDataStream& stream, const QList<ComponentPtr>& components)
{
    writeList(stream, components);
    return stream;
}

QDataStream& operator>>(QDataStream& stream, QList<ComponentPtr>& components)
{
    readList(stream, components);
    return stream;
}

QDataStream& operator<<(QDataStream& stream, const QList<DevicePtr>& devices)
{
    writeList(stream, devices);
    return stream;
}

QDataStream& operator>>(QDataStream& stream, QList<DevicePtr>& devices)
{
    readList(stream, devices);
    return stream;
}

QDataStream& operator<<(QDataStream& stream, const QList<ControlPtr>& controls)
{
    writeList(stream, controls);
    return stream;
}

QDataStream& operator>>(QDataStream& stream, QList<ControlPtr>& controls)
{
    readList(stream, controls);
    return stream;
}

QDataStream& operator<<(QDataStream& stream, const QList<LocationPtr>& locations)
{
    writeList(stream, locations);
    return stream;
}

QDataStream& operator>>(QDataStream& stream, QList<LocationPtr>& locations)
{
    readList(stream, locations);
    return stream;
}

} // namespace Nortavex
