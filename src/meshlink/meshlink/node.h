#pragma once

#include "meshlink/endpointinfo.h"
#include "meshlink/handler/icommandclasshandler.h"
#include "meshlink/transaction/command.h"
#include "meshlink/transaction/icommandtransaction.h"

#include <QDateTime>
#include <QMap>
#include <QObject>
#include <QVariant>
#include <functional>

namespace Meshlink
{

class IMeshlinkAPI;

class BasicHandler;
class SwitchBinaryHandler;
class SwitchMultiLevelHandler;
class SwitchAllHandler;
class SensorBinaryHandler;
class SensorMultiLevelHandler;
class MeterHandler;
class ThermostatModeHandler;
class ThermostatOperatingStateHandler;
class ThermostatSetpointHandler;
class ThermostatFanModeHandler;
class ThermostatFanStateHandler;
class ThermostatSetbackHandler;
class DoorLockHandler;
class ConfigurationHandler;
class AlarmHandler;
class BatteryHandler;
class AssociationHandler;

// The command class each handler serves, for the typed handler lookup.
template <class T> struct HandlerClass;
#define MESHLINK_HANDLER_CLASS(T, id)                                                                        \
    template <> struct HandlerClass<T> {                                                                     \
        static constexpr quint16 value = id;                                                                 \
    };
MESHLINK_HANDLER_CLASS(BasicHandler, 0x20)
MESHLINK_HANDLER_CLASS(SwitchBinaryHandler, 0x25)
MESHLINK_HANDLER_CLASS(SwitchMultiLevelHandler, 0x26)
MESHLINK_HANDLER_CLASS(SwitchAllHandler, 0x27)
MESHLINK_HANDLER_CLASS(SensorBinaryHandler, 0x30)
MESHLINK_HANDLER_CLASS(SensorMultiLevelHandler, 0x31)
MESHLINK_HANDLER_CLASS(MeterHandler, 0x32)
MESHLINK_HANDLER_CLASS(ThermostatModeHandler, 0x40)
MESHLINK_HANDLER_CLASS(ThermostatOperatingStateHandler, 0x42)
MESHLINK_HANDLER_CLASS(ThermostatSetpointHandler, 0x43)
MESHLINK_HANDLER_CLASS(ThermostatFanModeHandler, 0x44)
MESHLINK_HANDLER_CLASS(ThermostatFanStateHandler, 0x45)
MESHLINK_HANDLER_CLASS(ThermostatSetbackHandler, 0x47)
MESHLINK_HANDLER_CLASS(DoorLockHandler, 0x62)
MESHLINK_HANDLER_CLASS(ConfigurationHandler, 0x70)
MESHLINK_HANDLER_CLASS(AlarmHandler, 0x71)
MESHLINK_HANDLER_CLASS(BatteryHandler, 0x80)
MESHLINK_HANDLER_CLASS(AssociationHandler, 0x85)
#undef MESHLINK_HANDLER_CLASS

// What a node knows of one command class it supports.
struct CommandClassInfo {
    quint16 id = 0;
    int version = -1; // still to be learnt
    bool secure = false;
    QVariant handlerData;
    QVariant specificHandlerData;
    ICommandClassHandlerPtr handler;
};
typedef QSharedPointer<CommandClassInfo> CommandClassInfoPtr;

// One Z-Wave node or end point as the controller sees it: runs the interview one answer at a
// time, keeps one record per command class with its handler, dispatches incoming commands and
// persists what it learnt as one node record.
class Node : public QObject
{
    Q_OBJECT
public:
    enum Status { Responding = 1, NotResponding = 3 };
    Q_ENUM(Status)

    typedef std::function<void(bool ok, QList<quint16> classes)> ClassListCallback;
    typedef std::function<void(quint8 nodeId, quint8 endPointId, ClassListCallback callback)>
        ClassListRequest;

    Node(IMeshlinkAPI* api, quint8 nodeId, quint8 endPointId, const QVariant& storedData,
        ClassListRequest commandClassLookup);
    ~Node() override;

    void setThisPtr(QWeakPointer<Node> self);
    void setDetails(
        quint8 capability, quint8 security, quint8 reserved, quint8 basic, quint8 generic, quint8 specific);
    void initialize();
    void onCommand(CommandPtr command);
    void onSecureInclusionFinished(bool success);
    // Saves the record and polls the handlers that poll on wake-up.
    void onWakeUp();
    void resetInterview();
    void save();

    QList<QSharedPointer<EndPointInfo>> endPoints() const { return m_endPoints; }
    quint8 nodeId() const { return m_nodeId; }
    quint8 endPointId() const { return m_endPointId; }
    quint8 capability() const { return m_capability; }
    quint8 security() const { return m_security; }
    quint8 reserved() const { return m_reserved; }
    quint8 basic() const { return m_basic; }
    quint8 generic() const { return m_generic; }
    quint8 specific() const { return m_specific; }
    QList<quint16> commandClasses() const { return m_classes.keys(); }
    // A version still to be learnt reads 0xFFFF; a class the node lacks reads 0.
    quint16 commandClassVersion(quint16 commandClass) const;
    bool isClassSecure(quint16 commandClass) const;
    bool isSecurelyIncluded() const { return m_securelyIncluded; }
    IMeshlinkAPI* api() const { return m_api; }
    ICommandClassHandlerPtr handler(quint16 commandClass) const;
    template <class T> QSharedPointer<T> handler() const
    {
        return qSharedPointerDynamicCast<T>(handler(HandlerClass<T>::value));
    }
    // The two settings values of a class's record; invalid when the class is absent.
    QVariant handlerData(quint16 commandClass) const;
    QVariant specificHandlerData(quint16 commandClass) const;
    // Replace a settings value and save the record at once; nothing when the class is absent.
    void setHandlerData(quint16 commandClass, const QVariant& data);
    void setSpecificHandlerData(quint16 commandClass, const QVariant& data);
    bool isListening() const { return (m_capability & 0x80) != 0 || isFlirs(); }
    bool isFlirs() const { return (m_security & 0x60) != 0; }
    // A sleeping node counts as awake for a short while after any Wake Up command.
    bool isAwake() const;
    bool isInitialized() const;
    QDateTime lastWakeUp() const { return m_lastWakeUp; }

    bool classesKnown() const { return m_classesKnown; }
    bool manufacturerKnown() const { return m_manufacturerKnown; }
    quint16 manufacturerId() const { return m_manufacturerId; }
    quint16 productType() const { return m_productType; }
    quint16 productId() const { return m_productId; }
    bool versionInfoKnown() const { return m_versionInfoKnown; }
    quint8 libraryType() const { return m_libraryType; }
    quint8 protocolVersion() const { return m_protocolVersion; }
    quint8 protocolSubVersion() const { return m_protocolSubVersion; }
    quint8 applicationVersion() const { return m_applicationVersion; }
    quint8 applicationSubVersion() const { return m_applicationSubVersion; }
    bool endPointsKnown() const { return m_endPointsKnown; }

    Status status() const { return m_status; }
    void setPresent(bool present) { m_present = present; }
    bool isPresent() const { return m_present; }

    // How long a sleeping node stays awake after a Wake Up command, in ms.
    static const int AwakeWindow = 5000;
    // Most secure-class reports joined for one request.
    static const int MaxSecureClassReports = 32;

public slots:
    void setStatus(Meshlink::Node::Status status);

signals:
    void save(quint8 nodeId, quint8 endPointId, QVariant data);
    void queue(Meshlink::ICommandTransactionPtr tx);
    void endPointArrived(
        quint8 nodeId, quint8 endPointId, quint8 generic, quint8 specific, QList<quint16> commandClasses);
    void includeMeSecurely(quint8 nodeId, quint8 basic);
    void initialized(quint8 nodeId, quint8 endPointId);
    void statusChanged(Meshlink::Node::Status status);
    void handlerAdded(Meshlink::ICommandClassHandlerPtr handler);

private:
    typedef std::function<bool(bool ok, CommandPtr reply)> ReplyCallback;

    void load(const QVariant& record);
    void applyClassList(const QList<quint16>& classes, bool secure);
    void request(const char* step, const QByteArray& payload, bool secure, quint8 replyClass,
        quint8 replyCommand, ReplyCallback callback, const QString& suffix = QString());
    void initializeManufacturerSpecific();
    void initializeEndPointsStep1();
    void initializeEndPointsStep2(quint8 endPoint, bool identical, quint8 count);
    void initializeVersions();
    void initializeNodeVersionInfo();
    void initializeHandlers();
    void requestSecureClasses();
    void pollOnWakeUp();
    ICommandClassHandlerPtr createHandler(quint16 commandClass);

    Status m_status = NotResponding;
    bool m_present = true;
    bool m_classesKnown = false;
    bool m_manufacturerKnown = false;
    bool m_securelyIncluded = false;
    bool m_versionInfoKnown = false;
    bool m_endPointsKnown = false;
    // The secure class list is still owed after the key exchange; a failed request is asked
    // again at the next interview pass (never the exchange itself), once per pass.
    bool m_secureClassesPending = false;
    bool m_secureClassesAskedThisPass = false;
    IMeshlinkAPI* m_api;
    quint8 m_nodeId;
    quint8 m_endPointId;
    quint8 m_capability = 0;
    quint8 m_security = 0;
    quint8 m_reserved = 0;
    quint8 m_basic = 0;
    quint8 m_generic = 0;
    quint8 m_specific = 0;
    QMap<quint16, CommandClassInfoPtr> m_classes;
    ClassListRequest m_classListRequest;
    quint16 m_manufacturerId = 0;
    quint16 m_productType = 0;
    quint16 m_productId = 0;
    quint8 m_libraryType = 0;
    quint8 m_protocolVersion = 0;
    quint8 m_protocolSubVersion = 0;
    quint8 m_applicationVersion = 0;
    quint8 m_applicationSubVersion = 0;
    QList<QSharedPointer<EndPointInfo>> m_endPoints;
    QWeakPointer<Node> m_self;
    QDateTime m_lastWakeUp;
};

typedef QSharedPointer<Node> NodePtr;

} // namespace Meshlink

Q_DECLARE_METATYPE(Meshlink::Node::Status)
