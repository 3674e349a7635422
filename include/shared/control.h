#pragma once

#include "shared/dmobject.h"

#include <QList>
#include <QMetaType>
#include <QSharedPointer>

namespace Nortavex
{

class ControlDConfig;
class Device;

class Control : public DMObject
{
    Q_OBJECT
    Q_PROPERTY(quint64 deviceId READ deviceId WRITE setDeviceId NOTIFY deviceIdChanged)
    Q_PROPERTY(int dtype READ dtype WRITE setDtype NOTIFY dtypeChanged)
    Q_PROPERTY(QString dconfig READ dconfig WRITE setDconfig NOTIFY dconfigChanged)
    // A write from Lua or QtScript is published like a hardware report.
    Q_PROPERTY(QString value READ value WRITE setHardwareValue NOTIFY valueChanged)
    Q_PROPERTY(int sortOrder READ sortOrder WRITE setSortOrder NOTIFY sortOrderChanged)
public:
    enum DType { LABEL = 0, EDIT = 1, TOGGLE = 2, BUTTON = 3, RANGE = 4, URL = 5, CCF = 6, LIST = 7 };
    Q_ENUM(DType)

    explicit Control(QObject* parent = nullptr);
    // Copies the stored fields (value included); not the children.
    Control(const Control& description, QObject* parent = nullptr);
    ~Control() override;

    Type type() const override { return CONTROL; }
    void assign(const DMObject& other) override;

    quint64 deviceId() const { return m_deviceId; }
    void setDeviceId(quint64 deviceId);
    int dtype() const { return m_dtype; }
    void setDtype(int dtype);
    QString dconfig() const { return m_dconfig; }
    void setDconfig(const QString& dconfig);
    int sortOrder() const { return m_sortOrder; }
    void setSortOrder(int sortOrder);

    QString value() const { return m_value; }
    // Stores without any signal; callers that want to publish emit themselves.
    void setValue(const QString& value);
    // Stores and publishes: valueChanged when the value differs, hardwareValueChanged always
    // (a repeated report such as a second button press is still an event).
    virtual void setHardwareValue(const QString& value, const QString& sender = QStringLiteral("Hardware"));

    // A new display configuration of the control's kind parsed from dconfig; the caller owns it.
    // Null only for a kind outside DType.
    ControlDConfig* dConfigFactory() const;

    Device* device() const;

public slots:
    // A plain control echoes the request as a hardware report.
    virtual void requestValueChange(QString value, QString sender);

signals:
    void deviceIdChanged(quint64 id, Nortavex::DMObject::Type type);
    void dtypeChanged(quint64 id, Nortavex::DMObject::Type type);
    void dconfigChanged(quint64 id, Nortavex::DMObject::Type type);
    void sortOrderChanged(quint64 id, Nortavex::DMObject::Type type);
    void valueChanged(quint64 id, Nortavex::DMObject::Type type);
    void hardwareValueChanged(quint64 id, QString value, QString sender);

private:
    quint64 m_deviceId = 0;
    int m_dtype = LABEL;
    QString m_dconfig;
    QString m_value;
    int m_sortOrder = 0;
};

typedef QSharedPointer<Control> ControlPtr;

} // namespace Nortavex

Q_DECLARE_METATYPE(Nortavex::ControlPtr)
Q_DECLARE_METATYPE(QList<Nortavex::ControlPtr>)
