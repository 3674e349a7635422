#pragma once

#include "shared/dmobject.h"

#include <QList>
#include <QMetaType>
#include <QPointer>
#include <QSharedPointer>

namespace Nortavex
{

class Component;
class Control;
class DeviceCollection;

class Device : public DMObject
{
    Q_OBJECT
    Q_PROPERTY(quint64 componentId READ componentId WRITE setComponentId NOTIFY componentIdChanged)
    Q_PROPERTY(bool enabled READ enabled WRITE setEnabled NOTIFY enabledChanged)
    Q_PROPERTY(int sortOrder READ sortOrder WRITE setSortOrder NOTIFY sortOrderChanged)
    Q_PROPERTY(QString devTemplate READ devTemplate WRITE setDevTemplate NOTIFY devTemplateChanged)
    Q_PROPERTY(quint64 locationId READ locationId WRITE setLocationId NOTIFY locationIdChanged)
    Q_PROPERTY(Status status READ status WRITE setStatus NOTIFY statusChanged)
public:
    // 0 absent, stopped or not known; 1 present; 2 any failure (node failed, authorisation failed).
    enum Status { UNKNOWN = 0, OK = 1, ERROR = 2 };
    Q_ENUM(Status)

    explicit Device(QObject* parent = nullptr);
    // Copies the stored fields (status included); not the children.
    Device(const Device& description, QObject* parent = nullptr);
    ~Device() override;

    Type type() const override { return DEVICE; }
    void assign(const DMObject& other) override;

    quint64 componentId() const { return m_componentId; }
    void setComponentId(quint64 componentId);
    bool enabled() const { return m_enabled; }
    void setEnabled(bool enabled);
    int sortOrder() const { return m_sortOrder; }
    void setSortOrder(int sortOrder);
    QString devTemplate() const { return m_devTemplate; }
    void setDevTemplate(const QString& devTemplate);
    quint64 locationId() const { return m_locationId; }
    void setLocationId(quint64 locationId);
    Status status() const { return m_status; }
    void setStatus(Status status);
    // Stores the status and reports it straight to the collection that registered this device.
    void setHardwareStatus(Status status);

    Component* component() const;
    QList<Control*> controls() const;
    Control* findControl(quint64 id) const;

    bool isRunning() const { return m_running; }

    // Set by DeviceCollection::postCreate.
    void setCollection(DeviceCollection* collection);
    DeviceCollection* collection() const;

public slots:
    virtual void start();
    virtual void stop();

signals:
    void componentIdChanged(quint64 id, Nortavex::DMObject::Type type);
    void enabledChanged(quint64 id, Nortavex::DMObject::Type type);
    void sortOrderChanged(quint64 id, Nortavex::DMObject::Type type);
    void devTemplateChanged(quint64 id, Nortavex::DMObject::Type type);
    void locationIdChanged(quint64 id, Nortavex::DMObject::Type type);
    void statusChanged(quint64 id, Nortavex::DMObject::Type type);
    // Emitted by plug-in code only; relayed by the plug-in's own connections.
    void hardwareStatusChanged(quint64 id, Nortavex::Device::Status status);

private:
    quint64 m_componentId = 0;
    bool m_enabled = true;
    int m_sortOrder = 0;
    QString m_devTemplate;
    quint64 m_locationId = 0;
    Status m_status = UNKNOWN;
    bool m_running = false;
    QPointer<DeviceCollection> m_collection;
};

typedef QSharedPointer<Device> DevicePtr;

} // namespace Nortavex

Q_DECLARE_METATYPE(Nortavex::DevicePtr)
Q_DECLARE_METATYPE(QList<Nortavex::DevicePtr>)
