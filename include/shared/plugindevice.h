#pragma once

#include <QDataStream>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QSharedPointer>
#include <QString>

// What a front end knows of one plug-in device of the back end.
class PluginDevice : public QObject
{
    Q_OBJECT
public:
    explicit PluginDevice(QObject* parent = nullptr);
    PluginDevice(const PluginDevice& other, QObject* parent = nullptr);
    ~PluginDevice() override;

    // Plug-in device ids are signed 32-bit; callers widen them to quint64 for comparisons.
    int id() const { return m_id; }
    void setId(int id) { m_id = id; }
    QString name() const { return m_name; }
    void setName(const QString& name) { m_name = name; }
    QString description() const { return m_description; }
    void setDescription(const QString& description) { m_description = description; }
    bool enabled() const { return m_enabled; }
    void setEnabled(bool enabled) { m_enabled = enabled; }
    bool hasComponent() const { return m_hasComponent; }
    void setHasComponent(bool hasComponent) { m_hasComponent = hasComponent; }

    static constexpr quint32 MaxDevices = 100000;

private:
    int m_id = 0;
    QString m_name;
    QString m_description;
    bool m_enabled = false;
    bool m_hasComponent = false;
};

typedef QSharedPointer<PluginDevice> PluginDevicePtr;

QDataStream& operator<<(QDataStream& stream, const PluginDevicePtr& device);
QDataStream& operator>>(QDataStream& stream, PluginDevicePtr& device);
QDataStream& operator<<(QDataStream& stream, const QList<PluginDevicePtr>& devices);
QDataStream& operator>>(QDataStream& stream, QList<PluginDevicePtr>& devices);

Q_DECLARE_METATYPE(PluginDevicePtr)
Q_DECLARE_METATYPE(QList<PluginDevicePtr>)
