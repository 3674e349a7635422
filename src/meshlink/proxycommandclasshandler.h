#pragma once

#include <QDataStream>
#include <QList>
#include <QMap>
#include <QObject>
#include <QSharedPointer>
#include <QString>

namespace Meshlink
{
class ICommandClassHandler;
class ThermostatModeHandler;
class ThermostatSetpointHandler;
class ThermostatFanModeHandler;
} // namespace Meshlink

// The front end's picture of one command-class handler of a node: its name, poll settings and,
// for a few classes, the data the forms need. The static functions are the back end's side:
// they write a real handler's record and apply a record from a front end to a real handler.
class ProxyCommandClassHandler : public QObject
{
    Q_OBJECT
public:
    ProxyCommandClassHandler(quint8 nodeId, quint8 endPointId, QObject* parent = nullptr);

    virtual void deserialize(QDataStream& stream, bool idAlreadyRead);
    virtual void serialize(QDataStream& stream);

    static QSharedPointer<ProxyCommandClassHandler> create(quint8 nodeId, quint8 endPointId,
        quint16 commandClassId, QDataStream& stream, QObject* parent = nullptr);
    static void serializeHandler(Meshlink::ICommandClassHandler* handler, QDataStream& stream);
    static void applyToHandler(Meshlink::ICommandClassHandler* handler, QDataStream& stream);

    quint8 nodeId() const { return m_nodeId; }
    quint8 endPointId() const { return m_endPointId; }
    quint16 commandClassId() const { return m_commandClassId; }
    QString name() const { return m_name; }
    bool pollOnWakeup() const { return m_pollOnWakeup; }
    bool pollOnSet() const { return m_pollOnSet; }
    int pollTimer() const { return m_pollTimer; }
    bool canPoll() const { return m_canPoll; }
    void setPollOnWakeup(bool on) { m_pollOnWakeup = on; }
    void setPollOnSet(bool on) { m_pollOnSet = on; }
    void setPollTimer(int ms) { m_pollTimer = ms; }
    void commit();

signals:
    void updateHandler(quint8 nodeId, quint8 endPointId, quint16 handlerId);

protected:
    void readBase(QDataStream& stream, bool idAlreadyRead);
    void writeBase(QDataStream& stream);

    quint8 m_nodeId;
    quint8 m_endPointId;
    quint16 m_commandClassId = 0;
    QString m_name;
    qint8 m_headerByte = 0;
    bool m_headerFlag = false;
    bool m_pollOnWakeup = false;
    bool m_pollOnSet = false;
    int m_pollTimer = 0;
    bool m_canPoll = false;
};
typedef QSharedPointer<ProxyCommandClassHandler> ProxyCommandClassHandlerPtr;

class ProxySwitchAllCCH : public ProxyCommandClassHandler
{
    Q_OBJECT
public:
    using ProxyCommandClassHandler::ProxyCommandClassHandler;
    void deserialize(QDataStream& stream, bool idAlreadyRead) override;
    void serialize(QDataStream& stream) override;
    static void serializeSpecific(Meshlink::ICommandClassHandler* handler, QDataStream& stream);
    static void deserializeSpecific(Meshlink::ICommandClassHandler* handler, QDataStream& stream);

    quint8 mode() const { return m_mode; }
    void setMode(quint8 mode) { m_mode = mode; }

private:
    quint8 m_mode = 0;
};

class ProxySensorMultiLevelCCH : public ProxyCommandClassHandler
{
    Q_OBJECT
public:
    using ProxyCommandClassHandler::ProxyCommandClassHandler;
    void deserialize(QDataStream& stream, bool idAlreadyRead) override;
    void serialize(QDataStream& stream) override;
    static void serializeSpecific(Meshlink::ICommandClassHandler* handler, QDataStream& stream);

    QMap<quint8, QList<quint8>> supportedScales() const { return m_supportedScales; }
    quint8 selectedScale(quint8 type) const { return m_selectedScales.value(type, 0); }
    double value(quint8 type) const { return m_values.value(type, 0.0); }

private:
    QMap<quint8, QList<quint8>> m_supportedScales;
    QMap<quint8, quint8> m_selectedScales;
    QMap<quint8, double> m_values;
};

class ProxyMeterCCH : public ProxyCommandClassHandler
{
    Q_OBJECT
public:
    using ProxyCommandClassHandler::ProxyCommandClassHandler;
    void deserialize(QDataStream& stream, bool idAlreadyRead) override;
    void serialize(QDataStream& stream) override;
    static void serializeSpecific(Meshlink::ICommandClassHandler* handler, QDataStream& stream);

    QList<quint8> supportedScales() const { return m_supportedScales; }
    quint8 meterType() const { return m_meterType; }

private:
    QList<quint8> m_supportedScales;
    quint8 m_meterType = 0;
};

// The supported-modes list of the three thermostat classes; the template below names which.
class ProxySupportedModesBase : public ProxyCommandClassHandler
{
    Q_OBJECT
public:
    using ProxyCommandClassHandler::ProxyCommandClassHandler;
    void deserialize(QDataStream& stream, bool idAlreadyRead) override;
    void serialize(QDataStream& stream) override;

    QList<quint8> supportedModes() const { return m_supportedModes; }

protected:
    static void writeModes(const QList<quint8>& modes, QDataStream& stream);

    QList<quint8> m_supportedModes;
};

template <class T> class ProxySupportedModes : public ProxySupportedModesBase
{
public:
    using ProxySupportedModesBase::ProxySupportedModesBase;
    static void serializeSpecific(Meshlink::ICommandClassHandler* handler, QDataStream& stream);
};

class ProxyAssociationHandler : public ProxyCommandClassHandler
{
    Q_OBJECT
public:
    using ProxyCommandClassHandler::ProxyCommandClassHandler;
    void deserialize(QDataStream& stream, bool idAlreadyRead) override;
    void serialize(QDataStream& stream) override;
    static void serializeSpecific(Meshlink::ICommandClassHandler* handler, QDataStream& stream);
    static void deserializeSpecific(Meshlink::ICommandClassHandler* handler, QDataStream& stream);

    quint8 maxGroups() const { return m_maxGroups; }
    quint8 maxNodes(quint8 group) const { return m_maxNodes.value(group, 0); }
    QList<quint8> nodes(quint8 group) const { return m_nodes.value(group); }
    void setNodes(quint8 group, const QList<quint8>& nodes) { m_nodes.insert(group, nodes); }

private:
    quint8 m_maxGroups = 0;
    QMap<quint8, quint8> m_maxNodes;
    QMap<quint8, QList<quint8>> m_nodes;
};

typedef ProxySupportedModes<Meshlink::ThermostatModeHandler> ProxyThermostatModeCCH;
typedef ProxySupportedModes<Meshlink::ThermostatSetpointHandler> ProxyThermostatSetpointCCH;
typedef ProxySupportedModes<Meshlink::ThermostatFanModeHandler> ProxyThermostatFanModeCCH;

Q_DECLARE_METATYPE(ProxyCommandClassHandlerPtr)
