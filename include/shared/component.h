#pragma once

#include "shared/dmobject.h"

#include <QList>
#include <QMetaType>
#include <QSharedPointer>

namespace Nortavex
{

class Device;

class Component : public DMObject
{
    Q_OBJECT
    Q_PROPERTY(quint64 pluginId READ pluginId WRITE setPluginId)
    Q_PROPERTY(bool enabled READ enabled WRITE setEnabled NOTIFY enabledChanged)
public:
    explicit Component(QObject* parent = nullptr);
    // Copies id, name, internal id, config, plug-in id and enabled; not the children.
    Component(const Component& description, QObject* parent = nullptr);
    ~Component() override;

    Type type() const override { return COMPONENT; }
    void assign(const DMObject& other) override;

    quint64 pluginId() const { return m_pluginId; }
    void setPluginId(quint64 pluginId);
    bool enabled() const { return m_enabled; }
    void setEnabled(bool enabled);

    bool isRunning() const { return m_running; }

    Device* findDevice(quint64 id) const;
    // All devices for an empty internal id.
    QList<Device*> findDevices(const QString& internalId) const;
    Device* findDeviceByInternalId(const QString& internalId) const;

public slots:
    virtual void start();
    virtual void stop();

signals:
    void enabledChanged(quint64 id, Nortavex::DMObject::Type type);

private:
    quint64 m_pluginId = 0;
    bool m_enabled = true;
    bool m_running = false;
};

typedef QSharedPointer<Component> ComponentPtr;
typedef QList<ComponentPtr> ComponentList;

} // namespace Nortavex

Q_DECLARE_METATYPE(Nortavex::ComponentPtr)
Q_DECLARE_METATYPE(Nortavex::ComponentList)
