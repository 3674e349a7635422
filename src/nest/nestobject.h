#pragma once

#include <QJsonObject>
#include <QObject>
#include <QString>

namespace Nortavex
{

class Nest;

// One structure, thermostat or smoke/CO alarm of a Nest account, holding the values the event stream
// last reported. Each value that changes on an update emits its signal with the object's Nest id.
class NestObject : public QObject
{
    Q_OBJECT
public:
    enum ObjectType { Structure = 0, Thermostat = 1, SmokeCoAlarm = 2 };
    Q_ENUM(ObjectType)

    NestObject(const QString& id, ObjectType type, QObject* parent);

    virtual void update(QJsonObject data);
    virtual void connectSignals();

    QString id() const { return m_id; }
    QString name() const { return m_name; }
    bool isOnline() const { return m_online; }
    ObjectType type() const { return m_type; }
    // Marks the object without a signal (the stream stopped or authorisation failed).
    void setOnline(bool online) { m_online = online; }
    QString internalId() const { return nestIdToInternalId(m_id, m_type); }
    Nest* client() const;

    static QString nestIdToInternalId(const QString& nestId, ObjectType type);
    static bool internalIdToNestId(QString internalId, QString& nestId, ObjectType& type);
    static NestObject* objectFactory(ObjectType type, const QString& id, QObject* parent);

signals:
    void nameChanged(QString id, QString name);
    void onlineChanged(QString id, bool online);

protected:
    // Readers that keep the current value when the member is absent.
    static bool readBool(const QJsonObject& data, const QString& key, bool current);
    static double readDouble(const QJsonObject& data, const QString& key, double current);
    static QString readText(const QJsonObject& data, const QString& key, const QString& current);

private:
    QString m_id;
    QString m_name;
    bool m_online = false;
    ObjectType m_type;
};

} // namespace Nortavex
