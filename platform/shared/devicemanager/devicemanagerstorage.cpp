#include "shared/devicemanagerstorage.h"
#include "shared/ownerfile.h"

#include "shared/dmserializer.h"

#include "enginelogging.h"
#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>

namespace Nortavex
{

const QString DeviceManagerStorage::PathSeparator = QStringLiteral("///");
const QString DeviceManagerStorage::Wildcard = QStringLiteral("*");

namespace
{

    const QString kFormat = QStringLiteral("zandor.devicemanager");
    constexpr int kVersion = 1;
    // A store file larger than this is not ours; refuse it rather than read it into memory.
    constexpr qint64 kMaxFileSize = 256 * 1024 * 1024;

    bool segmentMatches(const QString& pattern, const QString& name)
    {
        return pattern == DeviceManagerStorage::Wildcard || pattern == name;
    }

} // namespace

DeviceManagerStorage::DeviceManagerStorage() = default;

DeviceManagerStorage::~DeviceManagerStorage() = default;

bool DeviceManagerStorage::getControlValue(quint64 controlId, QString& value) const
{
    const Control* c = control(controlId);
    if (!c)
        return false;
    value = c->value();
    return true;
}

QStringList DeviceManagerStorage::splitPath(const QString& path, bool* ok)
{
    const QStringList segments = path.split(PathSeparator);
    *ok = segments.size() == 3;
    return segments;
}

bool DeviceManagerStorage::getControlIdsByPath(const QString& path, QList<quint64>& ids) const
{
    ids.clear();
    bool ok = false;
    const QStringList segments = splitPath(path, &ok);
    if (!ok)
        return false;
    for (const ComponentPtr& component : m_components) {
        const auto devices = component->findDevices(QString());
        for (const Device* d : devices) {
            const Location* place = location(d->locationId());
            if (!segmentMatches(segments.at(0), place ? place->name() : QString()))
                continue;
            if (!segmentMatches(segments.at(1), d->name()))
                continue;
            const auto controls = d->controls();
            for (const Control* c : controls) {
                if (segmentMatches(segments.at(2), c->name()))
                    ids.append(c->id());
            }
        }
    }
    return true;
}

bool DeviceManagerStorage::getDeviceStatusOfControl(quint64 controlId, Device::Status& status) const
{
    const Control* c = control(controlId);
    const Device* d = c ? qobject_cast<const Device*>(c->parent()) : nullptr;
    if (!d)
        return false;
    status = d->status();
    return true;
}

QString DeviceManagerStorage::controlPath(quint64 controlId) const
{
    const Control* c = control(controlId);
    const Device* d = c ? qobject_cast<const Device*>(c->parent()) : nullptr;
    if (!d)
        return QString();
    const Location* place = location(d->locationId());
    return (place ? place->name() : QString()) + PathSeparator + d->name() + PathSeparator + c->name();
}

Location* DeviceManagerStorage::location(quint64 id) const
{
    if (id == 0)
        return nullptr;
    for (const LocationPtr& place : m_locations) {
        if (place->id() == id)
            return place.data();
    }
    return nullptr;
}

Component* DeviceManagerStorage::owningComponent(const DMObject* object) const
{
    const QObject* current = object;
    while (current) {
        if (auto c = qobject_cast<const Component*>(current))
            return component(c->id()) == c ? const_cast<Component*>(c) : nullptr;
        current = current->parent();
    }
    return nullptr;
}

quint64 DeviceManagerStorage::allocateId()
{
    if (m_nextId > MaxId) {
        qCDebug(lcEngine) << "DeviceManagerStorage::allocateId / ids exhausted";
        return 0;
    }
    return m_nextId++;
}

void DeviceManagerStorage::indexDevice(Device* device)
{
    m_deviceIndex.insert(device->id(), device);
    const auto controls = device->controls();
    for (Control* c : controls)
        m_controlIndex.insert(c->id(), c);
}

void DeviceManagerStorage::unindexDevice(Device* device)
{
    const auto controls = device->controls();
    for (Control* c : controls)
        m_controlIndex.remove(c->id());
    m_deviceIndex.remove(device->id());
}

void DeviceManagerStorage::indexComponent(Component* component)
{
    m_componentIndex.insert(component->id(), component);
    const auto devices = component->findDevices(QString());
    for (Device* d : devices)
        indexDevice(d);
}

Component* DeviceManagerStorage::insertComponent(const Component& description)
{
    const quint64 id = allocateId();
    if (id == 0)
        return nullptr;
    ComponentPtr stored(new Component(description));
    stored->setId(id);
    m_components.append(stored);
    m_componentIndex.insert(id, stored.data());
    const auto devices = description.findDevices(QString());
    for (const Device* d : devices) {
        if (!insertDevice(*d, id))
            break; // ids exhausted: keep what was made
    }
    return stored.data();
}

Device* DeviceManagerStorage::insertDevice(const Device& description, quint64 componentId)
{
    Component* parent = component(componentId);
    if (!parent)
        return nullptr;
    const quint64 id = allocateId();
    if (id == 0)
        return nullptr;
    auto stored = new Device(description, parent);
    stored->setId(id);
    stored->setComponentId(componentId);
    m_deviceIndex.insert(id, stored);
    const auto controls = description.controls();
    for (const Control* c : controls) {
        if (!insertControl(*c, id))
            break;
    }
    return stored;
}

Control* DeviceManagerStorage::insertControl(const Control& description, quint64 deviceId)
{
    Device* parent = device(deviceId);
    if (!parent)
        return nullptr;
    const quint64 id = allocateId();
    if (id == 0)
        return nullptr;
    auto stored = new Control(description, parent);
    stored->setId(id);
    stored->setDeviceId(deviceId);
    m_controlIndex.insert(id, stored);
    return stored;
}

bool DeviceManagerStorage::removeComponent(quint64 id)
{
    for (int i = 0; i < m_components.size(); ++i) {
        if (m_components.at(i)->id() != id)
            continue;
        ComponentPtr component = m_components.takeAt(i);
        const auto devices = component->findDevices(QString());
        for (Device* d : devices)
            unindexDevice(d);
        m_componentIndex.remove(id);
        return true;
    }
    return false;
}

bool DeviceManagerStorage::removeDevice(quint64 id)
{
    Device* d = device(id);
    if (!d)
        return false;
    unindexDevice(d);
    delete d;
    return true;
}

bool DeviceManagerStorage::removeControl(quint64 id)
{
    Control* c = control(id);
    if (!c)
        return false;
    m_controlIndex.remove(id);
    delete c;
    return true;
}

quint64 DeviceManagerStorage::addLocation(const QString& name)
{
    const quint64 id = allocateId();
    if (id == 0)
        return 0;
    m_locations.append(LocationPtr(new Location(id, name)));
    return id;
}

bool DeviceManagerStorage::renameLocation(quint64 id, const QString& name)
{
    Location* place = location(id);
    if (!place)
        return false;
    place->setName(name);
    return true;
}

bool DeviceManagerStorage::removeLocation(quint64 id, QList<quint64>* movedDevices)
{
    for (int i = 0; i < m_locations.size(); ++i) {
        if (m_locations.at(i)->id() != id)
            continue;
        m_locations.removeAt(i);
        for (Device* d : qAsConst(m_deviceIndex)) {
            if (d->locationId() != id)
                continue;
            d->setLocationId(0);
            if (movedDevices)
                movedDevices->append(d->id());
        }
        return true;
    }
    return false;
}

QJsonObject DeviceManagerStorage::toJson() const
{
    QJsonArray components;
    for (const ComponentPtr& component : m_components)
        components.append(DMSerializer::toJson(*component));
    QJsonArray locations;
    for (const LocationPtr& place : m_locations)
        locations.append(DMSerializer::toJson(*place));
    QJsonObject document;
    document.insert(QStringLiteral("format"), kFormat);
    document.insert(QStringLiteral("version"), kVersion);
    document.insert(QStringLiteral("nextId"), QString::number(m_nextId));
    document.insert(QStringLiteral("components"), components);
    document.insert(QStringLiteral("locations"), locations);
    return document;
}

bool DeviceManagerStorage::fromJson(const QJsonObject& document)
{
    if (document.value(QStringLiteral("format")).toString() != kFormat
        || document.value(QStringLiteral("version")).toInt() != kVersion) {
        qCDebug(lcEngine) << "DeviceManagerStorage::fromJson / not a device-manager store of this version";
        return false;
    }
    ComponentList components;
    QList<LocationPtr> locations;
    QSet<quint64> seen;
    quint64 highest = 0;
    auto claim = [&seen, &highest](quint64 id) {
        if (id == 0 || seen.contains(id))
            return false;
        seen.insert(id);
        highest = qMax(highest, id);
        return true;
    };
    for (const QJsonValue& value : document.value(QStringLiteral("components")).toArray()) {
        ComponentPtr component = DMSerializer::componentFromJson(value.toObject());
        if (!component || !claim(component->id())) {
            qCDebug(lcEngine) << "DeviceManagerStorage::fromJson / bad or duplicate component";
            return false;
        }
        const auto devices = component->findDevices(QString());
        for (Device* d : devices) {
            if (!claim(d->id())) {
                qCDebug(lcEngine) << "DeviceManagerStorage::fromJson / bad or duplicate device id" << d->id();
                return false;
            }
            d->setComponentId(component->id());
            const auto controls = d->controls();
            for (Control* c : controls) {
                if (!claim(c->id())) {
                    qCDebug(lcEngine)
                        << "DeviceManagerStorage::fromJson / bad or duplicate control id" << c->id();
                    return false;
                }
                c->setDeviceId(d->id());
            }
        }
        components.append(component);
    }
    for (const QJsonValue& value : document.value(QStringLiteral("locations")).toArray()) {
        LocationPtr place = DMSerializer::locationFromJson(value.toObject());
        if (!place || !claim(place->id())) {
            qCDebug(lcEngine) << "DeviceManagerStorage::fromJson / bad or duplicate location";
            return false;
        }
        locations.append(place);
    }
    clear();
    m_components = components;
    m_locations = locations;
    for (const ComponentPtr& component : qAsConst(m_components))
        indexComponent(component.data());
    // Never hand out an id that is already in the store, whatever the file says.
    const quint64 stored = document.value(QStringLiteral("nextId")).toString().toULongLong();
    m_nextId = qMax(stored, highest + 1);
    return true;
}

bool DeviceManagerStorage::save(const QString& fileName) const
{
    if (!OwnerFile::writeDataFile(fileName, QJsonDocument(toJson()).toJson(QJsonDocument::Indented))) {
        qCDebug(lcEngine) << "DeviceManagerStorage::save / cannot write" << fileName;
        return false;
    }
    return true;
}

bool DeviceManagerStorage::load(const QString& fileName)
{
    clear();
    QByteArray bytes;
    switch (OwnerFile::readDataFile(fileName, kMaxFileSize, &bytes)) {
    case OwnerFile::ReadStatus::Missing:
        return true;
    case OwnerFile::ReadStatus::Read:
        break;
    case OwnerFile::ReadStatus::NotRegular:
        // A link or FIFO in the store's place is never followed.
        qCDebug(lcEngine) << "DeviceManagerStorage::load / not a regular file" << fileName;
        return false;
    case OwnerFile::ReadStatus::TooLarge:
        qCDebug(lcEngine) << "DeviceManagerStorage::load / file too large" << fileName;
        return false;
    case OwnerFile::ReadStatus::Failed:
        qCDebug(lcEngine) << "DeviceManagerStorage::load / cannot read" << fileName;
        return false;
    }
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        qCDebug(lcEngine) << "DeviceManagerStorage::load / not JSON:" << fileName << error.errorString();
        return false;
    }
    return fromJson(document.object());
}

void DeviceManagerStorage::clear()
{
    m_components.clear();
    m_locations.clear();
    m_componentIndex.clear();
    m_deviceIndex.clear();
    m_controlIndex.clear();
    m_nextId = 1;
}

} // namespace Nortavex
