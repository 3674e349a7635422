#pragma once

#include "proxynode.h"

#include <QByteArray>
#include <QDataStream>
#include <QList>
#include <QObject>

namespace Meshlink
{
class Controller;
}

// One piece of a controller's state as the plug-in channel carries it. The back end builds each
// from its controller; the front end builds them without one and fills them from messages.
class ProxyMessage : public QObject
{
    Q_OBJECT
public:
    explicit ProxyMessage(QObject* parent = nullptr)
        : QObject(parent)
    {
    }
    virtual int typeId() const = 0;
    virtual void write(QDataStream& stream) = 0;
    virtual void read(QDataStream& stream) = 0;
    // The type id as qint32, then the body.
    QByteArray toByteArray();
};

class NodeIdProxy : public ProxyMessage
{
    Q_OBJECT
public:
    static constexpr int TypeId = 1;
    explicit NodeIdProxy(Meshlink::Controller* controller, QObject* parent = nullptr);
    int typeId() const override { return TypeId; }
    void write(QDataStream& stream) override;
    void read(QDataStream& stream) override;
    quint32 homeId() const { return m_homeId; }
    quint8 nodeId() const { return m_nodeId; }
signals:
    void homeIdChanged();
    void nodeIdChanged();

private:
    quint32 m_homeId = 0;
    quint8 m_nodeId = 0;
};

class ConnectedProxy : public ProxyMessage
{
    Q_OBJECT
public:
    static constexpr int TypeId = 2;
    explicit ConnectedProxy(Meshlink::Controller* controller, QObject* parent = nullptr);
    int typeId() const override { return TypeId; }
    void write(QDataStream& stream) override;
    void read(QDataStream& stream) override;
    bool isConnected() const { return m_connected; }
signals:
    void connectedChanged();

private:
    bool m_connected = false;
};

class AllNodesProxy : public ProxyMessage
{
    Q_OBJECT
public:
    static constexpr int TypeId = 3;
    explicit AllNodesProxy(Meshlink::Controller* controller, QObject* parent = nullptr);
    int typeId() const override { return TypeId; }
    void write(QDataStream& stream) override;
    void read(QDataStream& stream) override;
    QList<ProxyNodePtr> nodes() const { return m_nodes; }
    ProxyNodePtr node(quint8 nodeId, quint8 endPointId) const;
signals:
    void nodesChanged();
    void updateHandler(quint8 nodeId, quint8 endPointId, quint16 handlerId);

private:
    Meshlink::Controller* m_controller;
    QList<ProxyNodePtr> m_nodes;
};

class ControllerModeProxy : public ProxyMessage
{
    Q_OBJECT
public:
    static constexpr int TypeId = 4;
    explicit ControllerModeProxy(Meshlink::Controller* controller, QObject* parent = nullptr);
    int typeId() const override { return TypeId; }
    void write(QDataStream& stream) override;
    void read(QDataStream& stream) override;
    int mode() const { return m_mode; }
signals:
    void modeChanged();

private:
    int m_mode = 1;
};

class ControllerCapabilitiesProxy : public ProxyMessage
{
    Q_OBJECT
public:
    static constexpr int TypeId = 5;
    explicit ControllerCapabilitiesProxy(Meshlink::Controller* controller, QObject* parent = nullptr);
    int typeId() const override { return TypeId; }
    void write(QDataStream& stream) override;
    void read(QDataStream& stream) override;
    bool isPrimary() const { return !m_flags[0]; }
signals:
    void capabilitiesChanged();

private:
    bool m_flags[4] = { false, false, false, false };
};

// The last step of an inclusion or exclusion (the numbers of Meshlink::Controller::NetworkStep),
// whether it was an inclusion, and the node it names.
class ControllerStepProxy : public ProxyMessage
{
    Q_OBJECT
public:
    static constexpr int TypeId = 7;
    explicit ControllerStepProxy(bool add = true, int step = -1, int nodeId = 0, QObject* parent = nullptr)
        : ProxyMessage(parent)
        , m_add(add)
        , m_step(step)
        , m_nodeId(nodeId)
    {
    }
    int typeId() const override { return TypeId; }
    void write(QDataStream& stream) override;
    void read(QDataStream& stream) override;
    bool isAdd() const { return m_add; }
    // -1 while none has been reported.
    int step() const { return m_step; }
    int nodeId() const { return m_nodeId; }
signals:
    void stepChanged();

private:
    bool m_add;
    int m_step;
    int m_nodeId;
};

// Whether the controller component can reach its controller, and why not: the state the back
// end's component reports, with the reason it logged (the operating system's words for a port).
class ControllerReachProxy : public ProxyMessage
{
    Q_OBJECT
public:
    static constexpr int TypeId = 6;
    enum State { Unknown = 0, Answers = 1, PortNotOpen = 2, NoAnswer = 3 };
    explicit ControllerReachProxy(
        int state = Unknown, const QString& reason = QString(), QObject* parent = nullptr)
        : ProxyMessage(parent)
        , m_state(state)
        , m_reason(reason)
    {
    }
    int typeId() const override { return TypeId; }
    void write(QDataStream& stream) override;
    void read(QDataStream& stream) override;
    int state() const { return m_state; }
    QString reason() const { return m_reason; }
signals:
    void reachChanged();

private:
    int m_state;
    QString m_reason;
};
