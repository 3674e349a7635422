#pragma once

#include <QObject>
#include <QString>

namespace Nortavex
{

// Common base of the device manager's components, devices and controls. Containment is Qt
// parentage: component -> devices -> controls.
class DMObject : public QObject
{
    Q_OBJECT
    Q_PROPERTY(quint64 id READ id WRITE setId)
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY nameChanged)
    Q_PROPERTY(QString internalId READ internalId WRITE setInternalId NOTIFY internalIdChanged)
    Q_PROPERTY(QString config READ config WRITE setConfig NOTIFY configChanged)
public:
    // Upper case so that the enumerators do not hide the class names inside subclasses.
    enum Type { COMPONENT = 0, LOCATION = 1, DEVICE = 2, CONTROL = 3, NONE = 4 };
    Q_ENUM(Type)

    explicit DMObject(QObject* parent = nullptr);
    ~DMObject() override;

    quint64 id() const { return m_id; }
    void setId(quint64 id);
    virtual Type type() const;

    QString name() const { return m_name; }
    void setName(const QString& name);
    QString internalId() const { return m_internalId; }
    void setInternalId(const QString& internalId);
    QString config() const { return m_config; }
    void setConfig(const QString& config);

    // Copies the stored fields of another object through the setters, so that listeners see
    // every change. Subclasses add their own fields; Qt children are never copied.
    virtual void assign(const DMObject& other);

signals:
    void nameChanged(quint64 id, Nortavex::DMObject::Type type);
    void internalIdChanged(quint64 id, Nortavex::DMObject::Type type);
    void configChanged(quint64 id, Nortavex::DMObject::Type type);

private:
    quint64 m_id = 0;
    QString m_name;
    QString m_internalId;
    QString m_config;
};

} // namespace Nortavex
