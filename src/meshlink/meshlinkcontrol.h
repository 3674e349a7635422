#pragma once

#include "meshlink/node.h"
#include "shared/control.h"
#include "shared/isettings.h"

#include <QMetaObject>
#include <QWeakPointer>

// One value of a Z-Wave handler in the device manager (back end), internal id
// "<node>-<end point>-<class>[-<index>]": shows the handler's value and turns requested
// values into commands.
class MeshlinkControl : public Nortavex::Control
{
    Q_OBJECT
public:
    MeshlinkControl(const Nortavex::Control& description, QObject* parent = nullptr);

    int nodeId() const { return m_nodeId; }
    int endPointId() const { return m_endPointId; }
    int commandClass() const { return m_commandClass; }
    int index() const { return m_index; }
    bool isHandlerRegistered() const { return !m_bound.isNull(); }
    // The node object and the handler whose signals reach this control; null when unbound.
    Meshlink::NodePtr boundNode() const { return m_watchedNode.toStrongRef(); }
    Meshlink::ICommandClassHandlerPtr boundHandler() const { return m_bound.toStrongRef(); }

    void setNodeProperties(Meshlink::NodePtr node);
    void registerHandler(Meshlink::NodePtr node);
    // The node named by the internal id, through the device's component and its controller.
    Meshlink::NodePtr node() const;
    // Turns a requested value text into the handler's command; the node has the handler.
    void request(Meshlink::NodePtr node, int index, const QString& value);
    // Classes whose controls take requests.
    static bool handlesRequests(int commandClass);

    void updateBattery(Meshlink::NodePtr node);
    void updateDoorLock(Meshlink::NodePtr node);
    void updateMeter(Meshlink::NodePtr node);
    void updateSensorMultiLevel(Meshlink::NodePtr node);
    void updateSensorBinary(Meshlink::NodePtr node);
    void updateThermostatFanMode(Meshlink::NodePtr node);
    void updateThermostatFanState(Meshlink::NodePtr node);
    void updateThermostatMode(Meshlink::NodePtr node);
    void updateThermostatOperatingState(Meshlink::NodePtr node);
    void updateThermostatSetpoint(Meshlink::NodePtr node);

public slots:
    void setUnits(Nortavex::ISettings::UnitSystem units);
    void handleBasic(uchar value);
    void handleSwitchBinary(bool value);
    void handleSwitchMultiLevel(uchar value);
    void handleSensorMultiLevelChanged();
    void handleMeterChanged();
    void handleBatteryChanged();
    void handleDoorLockChanged();
    void handleSensorBinaryChanged();
    void handleThermostatsFanStateChanged();
    void handleThermostatsOperatingStateChanged();
    void handleThermostatFanModeChanged();
    void handleThermostatModeChanged();
    void handleThermostatSetpointChanged();

private:
    Meshlink::NodePtr resolve(Meshlink::NodePtr node, const char* kind) const;
    void setValueText(const QString& text);

    int m_nodeId = 0;
    int m_endPointId = 0;
    int m_commandClass = 0;
    int m_index = 0;
    // The node object whose new handlers reach this control; the controller makes new node
    // objects when it initialises again (after the stick was away, after a reset).
    QWeakPointer<Meshlink::Node> m_watchedNode;
    QMetaObject::Connection m_nodeConnection;
    // The handler whose signals feed this control; a node that restarts its interview makes
    // new handlers, and the control follows the current one.
    QWeakPointer<Meshlink::ICommandClassHandler> m_bound;
    QList<QMetaObject::Connection> m_handlerConnections;
    Nortavex::ISettings::UnitSystem m_units = Nortavex::ISettings::METRIC;
};
