#pragma once

#include <QByteArray>
#include <QObject>
#include <QSharedPointer>
#include <QWeakPointer>
#include <functional>

namespace Meshlink
{

// One application-level Z-Wave command to or from one node or end point.
class Command : public QObject
{
    Q_OBJECT
public:
    // Where the transmission result goes. The party that wants the result holds it strongly;
    // the command holds it only weakly, so a result for an owner that is gone is dropped.
    struct Callbacks {
        std::function<void(bool ok, quint8 callbackId)> function;
    };

    Command(bool request, quint8 nodeId, quint8 endPointId, const QByteArray& data, quint8 transmitOptions,
        bool secure, QWeakPointer<Callbacks> callbacks);

    bool isRequest() const { return m_request; }
    quint8 nodeId() const { return m_nodeId; }
    quint8 endPointId() const { return m_endPointId; }
    quint8 commandClass() const { return m_data.size() > 0 ? quint8(m_data.at(0)) : 0; }
    quint8 command() const { return m_data.size() > 1 ? quint8(m_data.at(1)) : 0; }
    QByteArray data() const { return m_data; }
    quint8 transmitOptions() const { return m_transmitOptions; }
    bool isSecure() const { return m_secure; }
    QWeakPointer<Callbacks> callback() const { return m_callbacks; }

    QSharedPointer<Callbacks> createCallback();
    // Points the transmission result at these callbacks again (a result is delivered once).
    void setCallbacks(const QWeakPointer<Callbacks>& callbacks) { m_callbacks = callbacks; }
    void notifyTransmitted(bool ok, quint8 callbackId);

public slots:
    void cancel();
    void sent();

signals:
    void cancelled();
    void sentNow();

private:
    bool m_request;
    quint8 m_nodeId;
    quint8 m_endPointId;
    QByteArray m_data;
    quint8 m_transmitOptions;
    bool m_secure;
    QWeakPointer<Callbacks> m_callbacks;
};

typedef QSharedPointer<Command> CommandPtr;

} // namespace Meshlink

Q_DECLARE_METATYPE(Meshlink::CommandPtr)
